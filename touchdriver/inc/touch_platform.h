/* The platform record handed whole to the touch platform driver when it is opened: its
 * layout is fixed (548 bytes). The AFE configuration fills it. */
#ifndef TOUCH_PLATFORM_H
#define TOUCH_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOUCH_PLATFORM_VERSION_MAJOR 2u
#define TOUCH_PLATFORM_RECORD_SIZE 548u
#define TOUCH_PLATFORM_PIN_COUNT 6u
#define TOUCH_PLATFORM_NAMED_ENTRIES 6u
#define TOUCH_PLATFORM_PLATFORM_WORDS 16u

/* A pin configuration word holds four u8 fields at byte offsets 0..3: function, direction,
 * pull, drive strength. The driver interprets it. */
typedef struct touch_platform_pin {
  uint32_t pin;
  uint32_t activeConfig;
  uint32_t suspendConfig;
} touch_platform_pin;

typedef struct touch_platform_named_entry {
  uint8_t index;
  char name[64];
} touch_platform_named_entry;

/* Pin records 0 and 1 sit before the trigger and SPI words, 2 to 5 after them; use
 * touch_platform_pin_at for pin n. Pin 0 is the touch interrupt line. */
typedef struct touch_platform {
  uint32_t versionMajor;
  uint32_t versionMinor;
  touch_platform_pin pins[2];
  uint32_t irqTrigger;
  uint32_t spiConfig;
  touch_platform_pin pinsHigh[4];
  uint32_t platformWords[TOUCH_PLATFORM_PLATFORM_WORDS];
  touch_platform_named_entry namedEntries[TOUCH_PLATFORM_NAMED_ENTRIES];
  uint8_t reserved[2];
  uint32_t platformWord16;
} touch_platform;

/* Pin record n (0..5), or null. */
static inline touch_platform_pin *touch_platform_pin_at(touch_platform *record, unsigned n) {
  if (!record || n >= TOUCH_PLATFORM_PIN_COUNT) return NULL;
  return n < 2 ? &record->pins[n] : &record->pinsHigh[n - 2];
}

#ifdef __cplusplus
#define TOUCH_PLATFORM_ASSERT(c, m) static_assert(c, m)
#else
#define TOUCH_PLATFORM_ASSERT(c, m) _Static_assert(c, m)
#endif
TOUCH_PLATFORM_ASSERT(sizeof(touch_platform_pin) == 12, "pin record is 12 bytes");
TOUCH_PLATFORM_ASSERT(sizeof(touch_platform_named_entry) == 65, "named entry is 65 bytes");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, pins) == 8, "pin 0 at 8");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, irqTrigger) == 32, "trigger word at 32");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, spiConfig) == 36, "SPI word at 36");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, pinsHigh) == 40, "pin 2 at 40");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, platformWords) == 88, "platform words at 88");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, namedEntries) == 152, "named entries at 152");
TOUCH_PLATFORM_ASSERT(offsetof(touch_platform, platformWord16) == 544, "word 16 at 544");
TOUCH_PLATFORM_ASSERT(sizeof(touch_platform) == TOUCH_PLATFORM_RECORD_SIZE, "record is 548 bytes");
#undef TOUCH_PLATFORM_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* TOUCH_PLATFORM_H */
