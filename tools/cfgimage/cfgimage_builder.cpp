/* Text <-> configuration image. The grammar is in FORMAT.md and at the top of cfgimage.cpp. */
#include "cfgimage_builder.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CfgParser.h"
#include "CoreParser.h"

namespace cfgimage {
namespace {

/* Deeper nesting than this in a description is refused; deeper data is dumped as raw bytes. */
const int kMaxNesting = 64;

/* ------------------------------------------------------------------ tokens */

struct Token {
  // Words and numbers stay as written text. A number is converted later by Builder, once the kind
  // it must fit is known.
  enum Kind { Word, Number, String, Quad, Sym, End } kind;
  std::string text; /* Word/Number: as written; String/Quad: decoded bytes; Sym: the character */
  int line;
};

// Names a token for the "found ..." part of an error. Strings and quoted ids are not echoed,
// because their decoded bytes can be anything, including newlines and zeros.
std::string Describe(const Token &t) {
  switch (t.kind) {
    case Token::Word: return "'" + t.text + "'";
    case Token::Number: return "number " + t.text;
    case Token::String: return "a string";
    case Token::Quad: return "a 4-character id";
    case Token::Sym: return "'" + t.text + "'";
    default: return "end of file";
  }
}

bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
// Deliberately wide: it takes hex digits, the x of a prefix, exponents and signs, so 1e-5 and 0xFF
// are single tokens. Something like 12abc is also one token, and the conversion in Builder refuses
// it as a whole.
bool IsNumberChar(char c) { return IsWordChar(c) || c == '.' || c == '+' || c == '-'; }
// Gives 0 to 15, or -1 for any other character; callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the whole text into tokens before any building starts. It keeps references to the text
// and the file name, so both must outlive it.
class Lexer {
 public:
  Lexer(const std::string &text, const std::string &file) : text_(text), file_(file) {}

  // Appends tokens to *out and finishes with one End token on success. Builder relies on that last
  // token as its stopping point. On failure *error is set and *out holds only the tokens found so
  // far.
  bool Run(std::vector<Token> *out, std::string *error) {
    size_t i = 0;
    int line = 1;
    while (i < text_.size()) {
      char c = text_[i];
      // Newlines are counted here alone. A comment stops in front of its newline, so that this
      // branch still sees it, and a string may not contain a raw one.
      if (c == '\n') {
        ++line;
        ++i;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        while (i < text_.size() && text_[i] != '\n') ++i;
      } else if (IsWordStart(c)) {
        size_t start = i;
        while (i < text_.size() && IsWordChar(text_[i])) ++i;
        out->push_back({Token::Word, text_.substr(start, i - start), line});
      } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        // A leading sign or point belongs to the number, so -5 and .5 are one token each. There
        // are no operators to confuse them with.
        size_t start = i;
        while (i < text_.size() && IsNumberChar(text_[i])) ++i;
        out->push_back({Token::Number, text_.substr(start, i - start), line});
      } else if (c == '"' || c == '\'') {
        std::string bytes;
        // Errors about the string as a whole, and the token itself, refer to the line of the
        // opening quote.
        const int startLine = line;
        ++i;
        for (;;) {
          if (i >= text_.size() || text_[i] == '\n') {
            *error = file_ + ":" + std::to_string(startLine) + ": unterminated string";
            return false;
          }
          char d = text_[i++];
          // The string ends at the same quote character that opened it, so the other kind of quote
          // can stand inside unescaped.
          if (d == c) break;
          if (d != '\\') {
            bytes.push_back(d);
            continue;
          }
          // A backslash as the very last character goes round the loop once more, where the
          // end-of-text test reports an unterminated string.
          if (i >= text_.size()) continue;
          char e = text_[i++];
          switch (e) {
            case 'n': bytes.push_back('\n'); break;
            case 't': bytes.push_back('\t'); break;
            case 'r': bytes.push_back('\r'); break;
            case '0': bytes.push_back('\0'); break;
            case '\\': bytes.push_back('\\'); break;
            case '"': bytes.push_back('"'); break;
            case '\'': bytes.push_back('\''); break;
            case 'x': {
              // Exactly two digits are read, with the bounds checked for each. In \x414 the escape
              // gives the byte 0x41 and the final 4 is an ordinary character; Quote depends on
              // this when it writes an escape in front of a digit.
              int hi = i < text_.size() ? HexDigit(text_[i]) : -1;
              int lo = i + 1 < text_.size() ? HexDigit(text_[i + 1]) : -1;
              if (hi < 0 || lo < 0) {
                *error = file_ + ":" + std::to_string(line) + ": \\x needs two hex digits";
                return false;
              }
              bytes.push_back((char)(hi * 16 + lo));
              i += 2;
              break;
            }
            default:
              *error = file_ + ":" + std::to_string(line) + ": unknown escape '\\" + std::string(1, e) + "'";
              return false;
          }
        }
        // The length is measured after escapes are decoded, so 'ab\0\0' is a valid id of four
        // bytes.
        if (c == '\'' && bytes.size() != 4) {
          *error = file_ + ":" + std::to_string(startLine) + ": a quoted id has exactly 4 characters";
          return false;
        }
        out->push_back({c == '"' ? Token::String : Token::Quad, bytes, startLine});
      } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == '=' || c == ',') {
        out->push_back({Token::Sym, std::string(1, c), line});
        ++i;
      } else {
        *error = file_ + ":" + std::to_string(line) + ": unexpected character '" + std::string(1, c) + "'";
        return false;
      }
    }
    // Carries the last line number, so that "unexpected end of file" errors point at the end of
    // the text.
    out->push_back({Token::End, "", line});
    return true;
  }

 private:
  const std::string &text_;
  const std::string &file_;
};

/* ------------------------------------------------------------------ building */

void PutU32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((uint8_t)(v >> (8 * i)));
}
// Overwrites four bytes already in *out, which must reach at least to at + 4. Builder uses it to
// fill in a size once the payload behind it is written. It takes an offset because a pointer would
// go stale when the vector grows.
void SetU32(std::vector<uint8_t> *out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = (uint8_t)(v >> (8 * i));
}

// One row per scalar kind, used both by the builder and by the dumper. A width of 0 marks a kind
// whose payload has no fixed length; isSigned matters only to Builder::Integer.
struct ScalarKind {
  const char *name;
  uint8_t kind;
  uint32_t width;
  bool isSigned;
};
const ScalarKind kScalars[] = {
    {"u32", CFG_KIND_U32, 4, false}, {"i32", CFG_KIND_I32, 4, true}, {"u16", CFG_KIND_U16, 2, false},
    {"i16", CFG_KIND_I16, 2, true},  {"f32", CFG_KIND_F32, 4, false}, {"bool", CFG_KIND_BOOL, 1, false},
    {"u8", CFG_KIND_U8, 1, false},   {"i8", CFG_KIND_I8, 1, true},   {"string", CFG_KIND_STRING, 0, false},
};
// Finds a scalar kind by its keyword. Null means the word is not a scalar, which also covers map,
// array and entry.
const ScalarKind *FindScalar(const std::string &name) {
  for (const ScalarKind &s : kScalars)
    if (name == s.name) return &s;
  return nullptr;
}
// Finds a scalar kind by the kind byte found in an image, or null when the byte names none of
// them.
const ScalarKind *ScalarOf(uint8_t kind) {
  for (const ScalarKind &s : kScalars)
    if (s.kind == kind) return &s;
  return nullptr;
}

// Recursive descent over the tokens, appending bytes as it goes. Methods that return bool give
// false after Fail has set the error, and callers pass that straight up, so the first error is the
// one reported. Each container writes a header with size 0, then its payload, then goes back to
// fill in the size.
class Builder {
 public:
  Builder(std::vector<Token> tokens, const std::string &file) : t_(std::move(tokens)), file_(file) {}

  bool Image(std::vector<uint8_t> *out) {
    // With no fileid line the default id is written. "fileid none" writes nothing at all, which
    // allows images shorter than the four id bytes.
    if (IsWord("fileid")) {
      Next();
      if (IsWord("none")) {
        Next();
      } else {
        uint64_t id;
        if (!Id(&id, 0xFFFFFFFFu, "file id")) return false;
        PutU32(out, (uint32_t)id);
      }
    } else {
      PutU32(out, CFG_FILE_ID);
    }
    while (Peek().kind != Token::End) {
      if (IsWord("packet")) {
        if (!Packet(out)) return false;
      } else if (IsWord("raw")) {
        if (!Raw(out)) return false;
      } else if (IsWord("fileid")) {
        return Fail(Peek(), "'fileid' must come first");
      } else {
        return Fail(Peek(), "expected 'packet' or 'raw', found " + Describe(Peek()));
      }
    }
    return true;
  }

  // A list without a surrounding brace, ending at the end of the text. Empty text is a valid list
  // of no entries.
  bool EntryList(std::vector<uint8_t> *out) {
    while (Peek().kind != Token::End)
      if (!Entry(out, 0)) return false;
    return true;
  }

  const std::string &Error() const { return error_; }

 private:
  const Token &Peek() const { return t_[p_]; }
  // Returns the current token and moves on, but stays on End once there, so Peek never runs past
  // the array. The token list must not be empty. The references it returns stay valid because t_
  // is not changed after construction.
  const Token &Next() { return t_[p_ < t_.size() - 1 ? p_++ : p_]; }
  bool IsWord(const char *w) const { return Peek().kind == Token::Word && Peek().text == w; }
  bool IsSym(char c) const { return Peek().kind == Token::Sym && Peek().text[0] == c; }

  // Returns false so that a caller can report and leave in one statement.
  bool Fail(const Token &at, const std::string &what) {
    error_ = file_ + ":" + std::to_string(at.line) + ": " + what;
    return false;
  }

  bool Expect(char c, const std::string &context) {
    if (!IsSym(c)) return Fail(Peek(), std::string("expected '") + c + "' " + context + ", found " + Describe(Peek()));
    Next();
    return true;
  }

  /* Unsigned number (decimal or 0x hex) up to max. */
  bool Unsigned(uint64_t *v, uint64_t max, const std::string &what) {
    // On failure the token is not consumed and *v is not written.
    const Token &tok = Peek();
    if (tok.kind != Token::Number) return Fail(tok, "expected " + what + ", found " + Describe(tok));
    const std::string &s = tok.text;
    // The base is chosen here instead of letting strtoull detect it, so a leading zero does not
    // mean octal: 010 is ten.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // strtoull accepts a minus sign and wraps the value, so -1 would turn into a huge number;
    // signs are refused beforehand.
    if (s[0] == '-' || s[0] == '+') return Fail(tok, what + " must not be signed: " + s);
    errno = 0;
    char *end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || end == s.c_str()) return Fail(tok, "bad number '" + s + "' for " + what);
    // ERANGE covers numbers beyond 64 bits, where strtoull returns its largest value. That value
    // could still pass the second test if max were as large.
    if (errno == ERANGE || x > max) return Fail(tok, what + " " + s + " is out of range (at most " + std::to_string(max) + ")");
    Next();
    *v = x;
    return true;
  }

  /* Id: a number or a quoted 4-character id (its bytes in image order). */
  bool Id(uint64_t *v, uint64_t max, const std::string &what) {
    // The first character becomes the low byte, so 'abcd' gives 0x64636261 and PutU32 writes it
    // out again as a, b, c, d.
    if (Peek().kind == Token::Quad) {
      const std::string &q = Next().text;
      *v = (uint8_t)q[0] | ((uint32_t)(uint8_t)q[1] << 8) | ((uint32_t)(uint8_t)q[2] << 16) |
           ((uint32_t)(uint8_t)q[3] << 24);
      // Reached with a value too large only for entry ids, whose limit is 0xFFFFFF: there the
      // fourth character has to be \0. The token was already consumed, hence the step back to p_ -
      // 1 for the line number.
      if (*v > max) return Fail(t_[p_ - 1], what + " is wider than 24 bits");
      return true;
    }
    return Unsigned(v, max, what);
  }

  /* Integer of a scalar kind: decimal within the kind's range, or hex as its bit pattern. */
  bool Integer(const ScalarKind &k, uint64_t *bits) {
    const Token &tok = Peek();
    if (tok.kind != Token::Number) return Fail(tok, std::string("expected a ") + k.name + " value, found " + Describe(tok));
    const std::string &s = tok.text;
    const uint64_t mask = k.width == 4 ? 0xFFFFFFFFull : (1ull << (8 * k.width)) - 1;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    errno = 0;
    char *end = nullptr;
    if (hex) {
      unsigned long long x = std::strtoull(s.c_str(), &end, 16);
      if (*end != '\0') return Fail(tok, "bad number '" + s + "'");
      if (errno == ERANGE || x > mask) return Fail(tok, "value " + s + " does not fit " + k.name);
      *bits = x;
    } else {
      long long x = std::strtoll(s.c_str(), &end, 10);
      if (*end != '\0' || end == s.c_str()) return Fail(tok, "bad number '" + s + "' for " + k.name);
      const long long lo = k.isSigned ? -(long long)((mask >> 1) + 1) : 0;
      const long long hi = k.isSigned ? (long long)(mask >> 1) : (long long)mask;
      if (errno == ERANGE || x < lo || x > hi)
        return Fail(tok, "value " + s + " is out of range for " + k.name + " (" + std::to_string(lo) + " to " +
                             std::to_string(hi) + ")");
      *bits = (uint64_t)x & mask;
    }
    Next();
    return true;
  }

  /* One or more adjacent strings of hex digits; spaces inside are ignored. */
  bool Hex(std::vector<uint8_t> *out) {
    if (Peek().kind != Token::String) return Fail(Peek(), "expected a string of hex digits, found " + Describe(Peek()));
    // The high digit waiting for its partner, or -1 when the next digit starts a new byte. For "4
    // 1" the 4 waits across the space and the byte is 0x41.
    int pending = -1;
    while (Peek().kind == Token::String) {
      const Token &tok = Next();
      for (char c : tok.text) {
        if (c == ' ' || c == '\t') continue;
        int d = HexDigit(c);
        if (d < 0) return Fail(tok, std::string("'") + c + "' is not a hex digit");
        if (pending < 0) {
          pending = d;
        } else {
          out->push_back((uint8_t)(pending * 16 + d));
          pending = -1;
        }
      }
      // Checked after each string, not once at the end, so a byte cannot be split over two
      // strings: "4" "1" is an error although "41" is not.
      if (pending >= 0) return Fail(tok, "odd number of hex digits");
    }
    return true;
  }

  // The caller has seen the word raw as the current token; it is skipped here. The bytes go out
  // with no header of their own.
  bool Raw(std::vector<uint8_t> *out) {
    Next();
    return Hex(out);
  }

  /* Optional "size N": the declared size, written instead of the real one. */
  bool SizeOverride(bool *set, uint32_t *size) {
    if (!IsWord("size")) return true;
    Next();
    uint64_t v;
    if (!Unsigned(&v, 0xFFFFFFFFu, "size")) return false;
    *set = true;
    *size = (uint32_t)v;
    return true;
  }

  // True means that n fits and building can go on; false means that the error has been set.
  // Callers run it before narrowing a length to 32 bits.
  bool TooLong(const Token &at, size_t n) {
    if (n > 0xFFFFFFFFull) return Fail(at, "too large for a 32-bit size");
    return true;
  }

  // Writes a 12-byte header of id, reserved word and size, then the body. The size counts the
  // header, so a packet with empty braces declares 12.
  bool Packet(std::vector<uint8_t> *out) {
    const Token &start = Next();
    uint64_t id, reserved = 0;
    if (!Id(&id, 0xFFFFFFFFu, "packet id")) return false;
    bool sized = false;
    uint32_t size = 0;
    // "reserved" and "size" may come in either order; when one is repeated, the last value wins.
    for (;;) {
      if (IsWord("reserved")) {
        Next();
        if (!Unsigned(&reserved, 0xFFFFFFFFu, "reserved word")) return false;
      } else if (IsWord("size")) {
        if (!SizeOverride(&sized, &size)) return false;
      } else {
        break;
      }
    }
    const size_t at = out->size();
    PutU32(out, (uint32_t)id);
    PutU32(out, (uint32_t)reserved);
    PutU32(out, 0);
    if (IsWord("raw")) {
      if (!Raw(out)) return false;
    } else {
      if (!Expect('{', "to open the packet")) return false;
      while (!IsSym('}')) {
        if (IsWord("subpacket")) {
          if (!SubPacket(out)) return false;
        } else if (IsWord("raw")) {
          if (!Raw(out)) return false;
        } else {
          // Also ends the loop at the end of the text, since End matches none of the words above.
          return Fail(Peek(), "expected 'subpacket', 'raw' or '}' in packet, found " + Describe(Peek()));
        }
      }
      Next();
    }
    if (!TooLong(start, out->size() - at)) return false;
    // A declared size changes just this word. The body is written in full either way, which makes
    // it possible to describe images whose sizes do not match their contents.
    SetU32(out, at + 8, sized ? size : (uint32_t)(out->size() - at));
    return true;
  }

  // Like Packet, but with an 8-byte header of id and size, and with entries as its content.
  bool SubPacket(std::vector<uint8_t> *out) {
    const Token &start = Next();
    uint64_t id;
    if (!Id(&id, 0xFFFFFFFFu, "sub-packet id")) return false;
    bool sized = false;
    uint32_t size = 0;
    if (!SizeOverride(&sized, &size)) return false;
    const size_t at = out->size();
    PutU32(out, (uint32_t)id);
    PutU32(out, 0);
    if (IsWord("raw")) {
      if (!Raw(out)) return false;
    } else {
      if (!Expect('{', "to open the sub-packet")) return false;
      // Entries here start at depth 1, while those of a bare list start at 0.
      if (!Members(out, 1)) return false;
    }
    if (!TooLong(start, out->size() - at)) return false;
    SetU32(out, at + 4, sized ? size : (uint32_t)(out->size() - at));
    return true;
  }

  /* Entries up to and including the closing '}'. */
  bool Members(std::vector<uint8_t> *out, int depth) {
    while (!IsSym('}')) {
      if (Peek().kind == Token::End) return Fail(Peek(), "unexpected end of file, expected '}'");
      if (!Entry(out, depth)) return false;
    }
    Next();
    return true;
  }

  // Appends the payload of one value without its header. Entry uses it for single scalars and for
  // the elements of a short array.
  bool Scalar(const ScalarKind &k, std::vector<uint8_t> *out) {
    if (k.kind == CFG_KIND_STRING) {
      if (Peek().kind != Token::String) return Fail(Peek(), "expected a string value, found " + Describe(Peek()));
      // Adjacent strings are joined into one value, which lets a long text span lines. No
      // terminator is added; the entry's size gives the length.
      while (Peek().kind == Token::String) {
        const std::string &s = Next().text;
        out->insert(out->end(), s.begin(), s.end());
      }
      return true;
    }
    uint64_t bits = 0;
    if (k.kind == CFG_KIND_F32) {
      // An exact bit pattern, needed for values that ValueText cannot print as a decimal, such as
      // infinities and NaNs with their payload bits.
      if (IsWord("bits")) {
        Next();
        if (!Unsigned(&bits, 0xFFFFFFFFu, "f32 bit pattern")) return false;
      } else {
        const Token &tok = Peek();
        if (tok.kind != Token::Number) return Fail(tok, "expected an f32 value, found " + Describe(tok));
        errno = 0;
        char *end = nullptr;
        float f = std::strtof(tok.text.c_str(), &end);
        if (*end != '\0' || end == tok.text.c_str() || (tok.text.size() > 1 && (tok.text[1] == 'x' || tok.text[1] == 'X')))
          return Fail(tok, "bad f32 value '" + tok.text + "' (use 'bits 0x...' for a bit pattern)");
        // strtof may also set ERANGE for results that are too small. Those are kept; an overflow
        // to infinity is refused.
        if (errno == ERANGE && std::isinf(f)) return Fail(tok, "f32 value " + tok.text + " is out of range");
        uint32_t u;
        std::memcpy(&u, &f, 4);
        bits = u;
        Next();
      }
    } else if (k.kind == CFG_KIND_BOOL) {
      if (IsWord("true") || IsWord("false")) {
        bits = Next().text == "true";
      } else {
        // Numbers up to 255 are accepted, because ValueText writes a bool byte above 1 as a number
        // and it has to read back unchanged.
        const ScalarKind byte = {"bool", CFG_KIND_BOOL, 1, false};
        if (!Integer(byte, &bits)) return false;
      }
    } else {
      if (!Integer(k, &bits)) return false;
    }
    // Writes the low width bytes, lowest first. Strings returned earlier, so width is 1, 2 or 4
    // here.
    for (uint32_t i = 0; i < k.width; ++i) out->push_back((uint8_t)(bits >> (8 * i)));
    return true;
  }

  // An 8-byte entry header: the id in three bytes, low byte first, then the kind, then a size of 0
  // that the caller fills in at offset 4.
  void Header(std::vector<uint8_t> *out, uint32_t id, uint8_t kind) {
    out->push_back((uint8_t)id);
    out->push_back((uint8_t)(id >> 8));
    out->push_back((uint8_t)(id >> 16));
    out->push_back(kind);
    PutU32(out, 0);
  }

  // Builds one entry with everything nested in it. The size counts the 8 header bytes: a u32 comes
  // to 8 + 4 = 12, and a map holding just that u32 to 8 + 12 = 20.
  bool Entry(std::vector<uint8_t> *out, int depth) {
    const Token &start = Peek();
    if (depth > kMaxNesting) return Fail(start, "nesting deeper than " + std::to_string(kMaxNesting) + " levels");
    // Raw bytes take the place of an entry and are not checked to form one, so they can hold a
    // damaged entry or several entries.
    if (IsWord("raw")) return Raw(out);
    if (start.kind != Token::Word)
      return Fail(start, "expected an entry kind (u32, i32, u16, i16, f32, bool, string, map, array, u8, i8, entry), found " +
                             Describe(start));
    const std::string word = Next().text;
    const ScalarKind *scalar = FindScalar(word);
    if (!scalar && word != "map" && word != "array" && word != "entry")
      return Fail(start, "unknown entry kind '" + word + "'");
    uint64_t id;
    if (!Id(&id, 0xFFFFFFu, "entry id")) return false;
    uint64_t kind = scalar ? scalar->kind : word == "map" ? (uint8_t)CFG_KIND_MAP : (uint8_t)CFG_KIND_ARRAY;
    if (word == "entry") {
      // The general form names the kind by number and gives the payload as hex. DumpEntry falls
      // back on it for whatever has no better notation, including scalars of the wrong length.
      if (!IsWord("kind")) return Fail(Peek(), "expected 'kind' after the id of 'entry', found " + Describe(Peek()));
      Next();
      if (!Unsigned(&kind, 255, "kind")) return false;
    }
    bool sized = false;
    uint32_t size = 0;
    if (!SizeOverride(&sized, &size)) return false;
    const size_t at = out->size();
    Header(out, (uint32_t)id, (uint8_t)kind);
    if (word == "entry") {
      if (!IsWord("raw")) return Fail(Peek(), "expected 'raw' and the payload of 'entry', found " + Describe(Peek()));
      if (!Raw(out)) return false;
    } else if (scalar) {
      if (!Expect('=', std::string("after the ") + word + " id")) return false;
      if (!Scalar(*scalar, out)) return false;
    } else if (word == "map") {
      if (!Expect('{', "to open the map")) return false;
      if (!Members(out, depth + 1)) return false;
    } else if (IsSym('{')) {
      Next();
      if (!Members(out, depth + 1)) return false;
    } else {
      /* array <id> <kind> [ v, v, ... ]: elements of that kind with id 0 */
      const Token &kt = Peek();
      // Elements have to be scalars; arrays of maps or of arrays use the brace form.
      const ScalarKind *ek = kt.kind == Token::Word ? FindScalar(kt.text) : nullptr;
      if (!ek) return Fail(kt, "expected '{' or an element kind after the array id, found " + Describe(kt));
      Next();
      if (!Expect('[', "to open the array values")) return false;
      while (!IsSym(']')) {
        if (Peek().kind == Token::End) return Fail(Peek(), "unexpected end of file, expected ']'");
        const size_t el = out->size();
        Header(out, 0, ek->kind);
        if (!Scalar(*ek, out)) return false;
        if (!TooLong(kt, out->size() - el)) return false;
        SetU32(out, el + 4, (uint32_t)(out->size() - el));
        // Commas are optional between numbers, and one may follow the last value. Between strings
        // they matter, because Scalar joins adjacent strings: "a", "b" is two elements, but "a"
        // "b" is one.
        if (IsSym(',')) Next();
      }
      Next();
    }
    if (!TooLong(start, out->size() - at)) return false;
    SetU32(out, at + 4, sized ? size : (uint32_t)(out->size() - at));
    return true;
  }

  std::vector<Token> t_;
  size_t p_ = 0;
  const std::string &file_;
  std::string error_;
};

/* ------------------------------------------------------------------ dumping */

uint32_t GetU32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%" PRIX32, v);
  return buf;
}

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/* Packet and sub-packet ids read better as their four characters when they are letters. */
std::string IdText(uint32_t id) {
  const uint8_t b[4] = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), (uint8_t)(id >> 24)};
  // Letters and digits need no escaping inside the quotes, and the low byte comes first as in
  // Builder::Id, so the quoted form reads back to the same id.
  if (IsAlnum(b[0]) && IsAlnum(b[1]) && IsAlnum(b[2]) && IsAlnum(b[3])) return std::string("'") + (char)b[0] + (char)b[1] + (char)b[2] + (char)b[3] + "'";
  return Hex32(id);
}

// Groups bytes by four and starts a new string every 32 bytes. Breaks fall between whole bytes, as
// Builder::Hex needs, and it joins the strings again. Zero bytes give "", which Hex accepts.
std::string HexBytes(const uint8_t *p, size_t n, const std::string &indent) {
  std::string s = "\"";
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && i % 32 == 0) s += "\"\n" + indent + "    \"";
    else if (i > 0 && i % 4 == 0) s += ' ';
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s + "\"";
}

std::string Quote(const uint8_t *p, size_t n) {
  std::string s = "\"";
  char buf[8];
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += (char)c;
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      s += (char)c;
    } else {
      // Two digits are written even for small values, to match the fixed length that Lexer reads.
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  return s + "\"";
}

/* Entries tile [p, p+n) exactly: each at least a header, none past the end. */
bool Tiles(const uint8_t *p, size_t n) {
  size_t at = 0;
  while (at < n) {
    if (n - at < CFG_ENTRY_HEADER_SIZE) return false;
    uint32_t size = GetU32(p + at + 4);
    // A size below the header length is refused; a size of 0 would otherwise keep the loop in one
    // place. The upper bound also keeps n - at from wrapping round.
    if (size < CFG_ENTRY_HEADER_SIZE || size > n - at) return false;
    at += size;
  }
  return true;
}

// Text that Builder::Scalar reads back to the same payload. The caller must have matched kind and
// length with ScalarFits, as nothing is checked here. Strings go through Quote instead.
std::string ValueText(uint8_t kind, const uint8_t *v) {
  char buf[48];
  switch (kind) {
    case CFG_KIND_U32: std::snprintf(buf, sizeof buf, "%" PRIu32, GetU32(v)); break;
    case CFG_KIND_I32: std::snprintf(buf, sizeof buf, "%" PRId32, (int32_t)GetU32(v)); break;
    case CFG_KIND_U16: std::snprintf(buf, sizeof buf, "%u", (unsigned)(v[0] | (v[1] << 8))); break;
    case CFG_KIND_I16: std::snprintf(buf, sizeof buf, "%d", (int)(int16_t)(v[0] | (v[1] << 8))); break;
    case CFG_KIND_U8: std::snprintf(buf, sizeof buf, "%u", (unsigned)v[0]); break;
    case CFG_KIND_I8: std::snprintf(buf, sizeof buf, "%d", (int)(int8_t)v[0]); break;
    case CFG_KIND_BOOL:
      if (v[0] <= 1) return v[0] ? "true" : "false";
      std::snprintf(buf, sizeof buf, "%u", (unsigned)v[0]);
      break;
    case CFG_KIND_F32: {
      uint32_t u = GetU32(v);
      float f;
      std::memcpy(&f, &u, 4);
      /* The shortest decimal that reads back to the same bits; 9 digits always do. */
      for (int digits = 1; std::isfinite(f) && digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, (double)f);
        float back = std::strtof(buf, nullptr);
        uint32_t ub;
        std::memcpy(&ub, &back, 4);
        if (ub == u) return buf;
      }
      return "bits " + Hex32(u);
    }
    default: return "?";
  }
  return buf;
}

// Whether a payload can be written as a plain value. A string fits at any length; a u32 with 3
// bytes does not, and neither does a kind missing from the table.
bool ScalarFits(uint8_t kind, uint32_t payload) {
  const ScalarKind *k = ScalarOf(kind);
  return k && (k->kind == CFG_KIND_STRING || k->width == payload);
}

void DumpEntryList(const uint8_t *p, size_t n, int depth, std::string *out);

/* An array written as "array <id> <kind> [ ... ]": scalar elements of one kind, id 0. */
bool ShortArray(const uint8_t *p, size_t n, uint8_t *kind) {
  if (n == 0) return false;
  for (size_t at = 0; at < n;) {
    uint32_t id = p[at] | (p[at + 1] << 8) | (p[at + 2] << 16);
    uint8_t k = p[at + 3];
    uint32_t size = GetU32(p + at + 4);
    if (id != 0 || !ScalarFits(k, size - CFG_ENTRY_HEADER_SIZE) || (at > 0 && k != *kind)) return false;
    *kind = k;
    at += size;
  }
  return true;
}

// Tries the most readable form first: a plain value, then a container, then raw hex. The given
// size must cover the header and lie within the data.
void DumpEntry(const uint8_t *p, uint32_t size, int depth, std::string *out) {
  const std::string indent(2 * depth, ' ');
  const uint32_t id = p[0] | (p[1] << 8) | (p[2] << 16);
  const uint8_t kind = p[3];
  const uint8_t *v = p + CFG_ENTRY_HEADER_SIZE;
  const uint32_t n = size - CFG_ENTRY_HEADER_SIZE;
  const std::string idText = Hex32(id);
  if (ScalarFits(kind, n)) {
    const ScalarKind *k = ScalarOf(kind);
    *out += indent + k->name + " " + idText + " = " + (kind == CFG_KIND_STRING ? Quote(v, n) : ValueText(kind, v)) + "\n";
    return;
  }
  // Children are printed at depth + 1, so the limit keeps them within what Builder::Entry accepts.
  // Inside sub-packets the dump counts from 2 and the builder from 1, which leaves one level to
  // spare.
  if ((kind == CFG_KIND_MAP || kind == CFG_KIND_ARRAY) && depth < kMaxNesting && Tiles(v, n)) {
    uint8_t ek = 0;
    if (kind == CFG_KIND_ARRAY && ShortArray(v, n, &ek)) {
      std::string line = indent + "array " + idText + " " + ScalarOf(ek)->name + " [";
      for (uint32_t at = 0; at < n;) {
        uint32_t es = GetU32(v + at + 4);
        std::string value = ek == CFG_KIND_STRING ? Quote(v + at + 8, es - 8) : ValueText(ek, v + at + 8);
        // Breaks between values once a line would get too long. Values are not split, so a long
        // string can still exceed the limit on its own line.
        if (line.size() + value.size() > 96) {
          *out += line + "\n";
          line = indent + "   ";
        }
        line += " " + value;
        at += es;
        if (at < n) line += ",";
      }
      *out += line + " ]\n";
      return;
    }
    *out += indent + (kind == CFG_KIND_MAP ? "map " : "array ") + idText + " {\n";
    DumpEntryList(v, n, depth + 1, out);
    *out += indent + "}\n";
    return;
  }
  *out += indent + "entry " + idText + " kind " + std::to_string(kind) + " raw " + HexBytes(v, n, indent) + "\n";
}

// Calls back into DumpEntry for every entry, and so walks nested containers. The range must have
// passed Tiles.
void DumpEntryList(const uint8_t *p, size_t n, int depth, std::string *out) {
  for (size_t at = 0; at < n;) {
    uint32_t size = GetU32(p + at + 4);
    DumpEntry(p + at, size, depth, out);
    at += size;
  }
}

/* Sub-packets tile [p, p+n) exactly. */
bool SubPacketsTile(const uint8_t *p, size_t n) {
  size_t at = 0;
  while (at < n) {
    if (n - at < CFG_SUBPKT_HEADER_SIZE) return false;
    uint32_t size = GetU32(p + at + 4);
    if (size < CFG_SUBPKT_HEADER_SIZE || size > n - at) return false;
    at += size;
  }
  return true;
}

void DumpPacket(const uint8_t *p, uint32_t size, std::string *out) {
  const uint32_t id = GetU32(p);
  const uint32_t reserved = GetU32(p + 4);
  const uint8_t *body = p + CFG_PKT_HEADER_SIZE;
  const uint32_t n = size - CFG_PKT_HEADER_SIZE;
  std::string head = "packet " + IdText(id);
  if (reserved != 0) head += " reserved " + Hex32(reserved);
  // Only these two ids are taken to hold sub-packets. Other packets are written raw even if their
  // bytes happen to look like some.
  const bool ofSubPackets = id == CFG_PKT_ID_SUBPKTS || id == CFG_PKT_ID_CFGP;
  if (!ofSubPackets || !SubPacketsTile(body, n)) {
    *out += head + " raw " + HexBytes(body, n, "") + "\n";
    return;
  }
  *out += head + " {\n";
  for (uint32_t at = 0; at < n;) {
    const uint32_t sid = GetU32(body + at);
    const uint32_t ssize = GetU32(body + at + 4);
    const uint8_t *payload = body + at + CFG_SUBPKT_HEADER_SIZE;
    const uint32_t pn = ssize - CFG_SUBPKT_HEADER_SIZE;
    // Decided for each sub-packet separately, so one with a malformed payload does not turn its
    // neighbours into raw bytes.
    if (Tiles(payload, pn)) {
      *out += "  subpacket " + IdText(sid) + " {\n";
      DumpEntryList(payload, pn, 2, out);
      *out += "  }\n";
    } else {
      *out += "  subpacket " + IdText(sid) + " raw " + HexBytes(payload, pn, "  ") + "\n";
    }
    at += ssize;
  }
  *out += "}\n";
}

}  // namespace

bool Build(const std::string &text, const std::string &fileName, std::vector<uint8_t> *image, std::string *error) {
  std::vector<Token> tokens;
  // A lexer error leaves *image untouched, because it is cleared afterwards.
  if (!Lexer(text, fileName).Run(&tokens, error)) return false;
  image->clear();
  Builder b(std::move(tokens), fileName);
  if (b.Image(image)) return true;
  *error = b.Error();
  return false;
}

bool BuildEntries(const std::string &text, const std::string &fileName, std::vector<uint8_t> *payload,
                  std::string *error) {
  std::vector<Token> tokens;
  if (!Lexer(text, fileName).Run(&tokens, error)) return false;
  payload->clear();
  Builder b(std::move(tokens), fileName);
  if (b.EntryList(payload)) return true;
  *error = b.Error();
  return false;
}

std::string Dump(const uint8_t *image, size_t size) {
  std::string out;
  // Too short for a file id, so "fileid none" stops Build from adding one, and the bytes follow as
  // raw.
  if (size < 4) {
    out += "fileid none\n";
    if (size > 0) out += "raw " + HexBytes(image, size, "") + "\n";
    return out;
  }
  const uint32_t fileId = GetU32(image);
  // The default id is left out, since Build supplies it when no fileid line is present.
  if (fileId != CFG_FILE_ID) out += "fileid " + Hex32(fileId) + "\n";
  size_t at = 4;
  while (at < size) {
    if (size - at >= CFG_PKT_HEADER_SIZE) {
      const uint32_t psize = GetU32(image + at + 8);
      // The size must cover the header and stay within the remaining bytes, which is what
      // DumpPacket expects of its caller.
      if (psize >= CFG_PKT_HEADER_SIZE && psize <= size - at) {
        DumpPacket(image + at, psize, &out);
        at += psize;
        continue;
      }
    }
    // Without a usable size the start of the next packet is unknown, so everything that remains
    // becomes one raw block.
    out += "raw " + HexBytes(image + at, size - at, "") + "\n";
    break;
  }
  return out;
}

// All or nothing at the top level: if the sizes do not add up exactly, the whole payload is
// written raw. An empty payload gives empty text.
std::string DumpEntries(const uint8_t *payload, size_t size) {
  std::string out;
  if (Tiles(payload, size)) {
    DumpEntryList(payload, size, 0, &out);
  } else {
    out += "raw " + HexBytes(payload, size, "") + "\n";
  }
  return out;
}

}  // namespace cfgimage
