/* Host stand-in for driver invocation: devices register by name; a client opens one, invokes
 * numbered methods with up to four argument words, and closes it. Argument words are
 * pointer-sized on this host, so pointers travel unchanged. */
#ifndef SELKA_BRIX_H
#define SELKA_BRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t selka_brix_word;

/* Opening by name is method 2 of handle 4, in the one-argument form, with the name as the
 * argument: selka_brix_qhi4(0, SELKA_BRIX_OPEN_HANDLE, SELKA_BRIX_OPEN_METHOD, name).
 * It returns a handle above 0, 0 when the device refused the open, or SELKA_BRIX_ERROR when
 * no device has that name. */
#define SELKA_BRIX_OPEN_HANDLE 4
#define SELKA_BRIX_OPEN_METHOD 2u
/* Unknown handle or device, or a method that handle 4 does not offer. */
#define SELKA_BRIX_ERROR (-1)

/* Invocation: a leading word, the handle, the method number, then 0 to 4 argument words
 * (the digit is 3 plus their number). The device's result comes back unchanged. */
int selka_brix_qhi3(selka_brix_word lead, int handle, uint32_t method);
int selka_brix_qhi4(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0);
int selka_brix_qhi5(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0,
                    selka_brix_word a1);
int selka_brix_qhi6(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0,
                    selka_brix_word a1, selka_brix_word a2);
int selka_brix_qhi7(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0,
                    selka_brix_word a1, selka_brix_word a2, selka_brix_word a3);

/* 0 when closed; SELKA_BRIX_ERROR for an unknown handle; otherwise the device's refusal, in
 * which case the handle stays open. */
int selka_brix_close(int handle);

/* ---- device side (host) ---- */

/* A device. The callbacks may run on many threads at once, and an invocation may block
 * (the registry holds no lock while a callback runs). */
typedef struct selka_brix_device {
  void *ctx;
  /* A new handle to this device: 0 accepts it, anything else refuses the open. */
  int (*open)(void *ctx, int handle);
  /* One method of an open handle; args holds nargs words. */
  int (*invoke)(void *ctx, int handle, selka_brix_word lead, uint32_t method, int nargs,
                const selka_brix_word *args);
  /* The handle is closing: 0, or non-zero to refuse (the handle then stays open). Invocations
   * already under way on it may still be running. */
  int (*close)(void *ctx, int handle);
} selka_brix_device;

/* Register (or replace) the device of a name; 0, or SELKA_BRIX_ERROR for a bad argument.
 * Handles opened before a replacement keep reaching the device they opened. */
int selka_brix_register(const char *name, const selka_brix_device *device);
/* 0, or SELKA_BRIX_ERROR when no device has that name. Open handles stay usable. */
int selka_brix_unregister(const char *name);
/* Handles currently open (all devices). */
int selka_brix_host_open_handles(void);

#ifdef __cplusplus
}
#endif

#endif /* SELKA_BRIX_H */
