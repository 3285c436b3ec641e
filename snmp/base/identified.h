// Objects that show several faces, each named by a fixed identifier text,
// and answer `query` (identifier, out) with the face it names.
#pragma once

#include <cstdint>

#include "base/sync.h"
#include "base/text.h"
#include "netprobe/abi.h"

namespace Qvpf {

// Identifier texts: 36 lower-case characters, no braces; only an exact,
// case-sensitive match (37 bytes, NUL included) counts.
extern const char kNqcIdLogObject[];       // base face of the log objects
extern const char kNqcIdLogSink[];         // INqcLogSink
extern const char kNqcIdFileSink[];        // INqcFileSink
extern const char kNqcIdLogSession[];      // INqcLogSession
extern const char kNqcIdSessionControl[];  // INqcLogSessionControl
extern const char kNqcIdLogGroup[];        // INqcLogGroup
extern const char kNqcIdLogGroup2[];       // INqcLogGroup, second identifier
extern const char kNqcIdAttributeBase[];   // base face of the attribute set
extern const char kNqcIdAttributeSet[];    // INqcAttributeSet
extern const char kNqcIdAttributeSetEx[];  // INqcAttributeSetEx

// Whether `requested` is exactly the identifier `id`.
bool nqc_same_id(const char* requested, const char* id);

// The common head of the log objects' interfaces (sinks, sessions, groups).
// `query`: -2 for a null argument (out untouched); 0 with the face in *out;
// -4 with null in *out for an identifier the object does not answer.
struct INqcLogObject {
  virtual int32_t query(const char* id, void** out) = 0;      // 0
  virtual int32_t query_alt(const char* id, void** out) = 0;  // 1: the same
  virtual int32_t unsupported() = 0;                          // 2: -5
  virtual void release() = 0;                                 // 3
 protected:
  ~INqcLogObject() = default;
};

struct INqcAttributeSet {
  virtual int32_t get_number1() = 0;                                // 0
  virtual void set_number1(int32_t value) = 0;                      // 1
  virtual int32_t get_number2() = 0;                                // 2
  virtual void set_number2(int32_t value) = 0;                      // 3
  virtual const char* get_text1() = 0;                              // 4
  virtual int32_t set_text1(const char* text) = 0;                  // 5
  virtual const char* get_text2() = 0;                              // 6
  virtual int32_t set_text2(const char* text) = 0;                  // 7
  virtual const char* get_text3() = 0;                              // 8
  virtual int32_t set_text3(const char* text) = 0;                  // 9
  virtual bool equals(INqcAttributeSet* other) = 0;                 // 10
  virtual INqcAttributeSet* clone_alt() = 0;                        // 11: the same as 12
  virtual INqcAttributeSet* clone() = 0;                            // 12
  virtual void release() = 0;                                       // 13
  virtual void destroy(unsigned flags) = 0;                         // 14
  virtual int32_t query(const char* id, void** out) = 0;            // 15
  virtual int32_t query_alt(const char* id, void** out) = 0;        // 16
  virtual const char* get_selector() = 0;                           // 17
  virtual void set_selector(const char* id) = 0;                    // 18
 protected:
  ~INqcAttributeSet() = default;
};

struct INqcAttributeSetEx {
  virtual int32_t get_number1() = 0;                  // 0
  virtual void set_number1(int32_t value) = 0;        // 1
  virtual int32_t get_number2() = 0;                  // 2
  virtual void set_number2(int32_t value) = 0;        // 3
  virtual const char* get_text4() = 0;                // 4
  virtual int32_t get_number3() = 0;                  // 5
  virtual int32_t get_number4() = 0;                  // 6
  virtual int32_t get_number5() = 0;                  // 7
  virtual const char* get_text5() = 0;                // 8
  virtual const char* get_text6() = 0;                // 9
  virtual int32_t set_text4(const char* text) = 0;    // 10
  virtual int32_t set_number3(int32_t value) = 0;     // 11
  virtual int32_t set_number4(int32_t value) = 0;     // 12
  virtual int32_t set_number5(int32_t value) = 0;     // 13
  virtual int32_t set_text5(const char* text) = 0;    // 14
  virtual int32_t set_text6(const char* text) = 0;    // 15
  virtual bool equals(INqcAttributeSetEx* other) = 0; // 16
  virtual INqcAttributeSetEx* clone_ex() = 0;         // 17
  virtual INqcAttributeSet* clone() = 0;              // 18
  virtual void release() = 0;                         // 19
 protected:
  ~INqcAttributeSetEx() = default;
};

// An attribute set with a basic and an extended face. Without a selector
// it shows both; a selector (one of the two face identifiers, not copied)
// restricts it to one.
class CNqcAttributeSet final : public INqcAttributeSet, public INqcAttributeSetEx {
 public:
  CNqcAttributeSet() = default;
  CNqcAttributeSet(const CNqcAttributeSet&) = delete;
  CNqcAttributeSet& operator=(const CNqcAttributeSet&) = delete;

  int32_t get_number1() override;
  void set_number1(int32_t value) override;
  int32_t get_number2() override;
  void set_number2(int32_t value) override;
  const char* get_text1() override { return get_text(0); }
  int32_t set_text1(const char* text) override { return set_text(0, text); }
  const char* get_text2() override { return get_text(1); }
  int32_t set_text2(const char* text) override { return set_text(1, text); }
  const char* get_text3() override { return get_text(2); }
  int32_t set_text3(const char* text) override { return set_text(2, text); }
  bool equals(INqcAttributeSet* other) override;
  INqcAttributeSet* clone_alt() override { return clone(); }
  INqcAttributeSet* clone() override;
  void release() override { destroy(NQC_DESTROY_FREE); }
  void destroy(unsigned flags) override;
  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  const char* get_selector() override { return selector_; }
  void set_selector(const char* id) override { selector_ = id; }

  const char* get_text4() override { return get_text(3); }
  int32_t get_number3() override { return get_number(0); }
  int32_t get_number4() override { return get_number(1); }
  int32_t get_number5() override { return get_number(2); }
  const char* get_text5() override { return get_text(4); }
  const char* get_text6() override { return get_text(5); }
  int32_t set_text4(const char* text) override { return set_text(3, text); }
  int32_t set_number3(int32_t value) override { return set_number(0, value); }
  int32_t set_number4(int32_t value) override { return set_number(1, value); }
  int32_t set_number5(int32_t value) override { return set_number(2, value); }
  int32_t set_text5(const char* text) override { return set_text(4, text); }
  int32_t set_text6(const char* text) override { return set_text(5, text); }
  bool equals(INqcAttributeSetEx* other) override;
  INqcAttributeSetEx* clone_ex() override;

  // Copies what is set in `source` into `target` (both may show either
  // face); -2 when either is null or no face can be had on either side.
  static int32_t copy(CNqcAttributeSet* target, CNqcAttributeSet* source);

 private:
  ~CNqcAttributeSet() = default;
  struct Text {
    bool set = false;
    CNqcText value;
  };
  struct Number {
    bool set = false;
    int32_t value = -1;
  };
  const char* get_text(int index);
  int32_t set_text(int index, const char* text);
  int32_t get_number(int index);  // numbers 3 to 5
  int32_t set_number(int index, int32_t value);
  static bool same_text(const Text& a, const Text& b);

  CNqcCriticalSection guard_;
  Number number1_;
  Number number2_;
  Text texts_[6];      // texts 1 to 6; 1-3 basic face, 4-6 extended face
  Number numbers_[3];  // numbers 3 to 5, extended face
  const char* selector_ = nullptr;
};

}  // namespace Qvpf
