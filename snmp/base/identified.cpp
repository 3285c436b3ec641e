/*
 * Holds the interface ids and the attribute set, an object of optional numbers and texts that can
 * be seen through a basic and an extended interface. Its query method picks the interface by id,
 * limited by the object's selector, and copy and clone use it to find which values can be carried
 * over. A number that was never set reads as -1 and a text as null. One guard per object protects
 * the values; equals and clone call other locking methods while they hold it, so it has to be
 * re-entrant.
 */
#include "base/identified.h"

#include <cstring>
#include <new>

namespace Qvpf {

const char kNqcIdLogObject[] = "10b0061c-08ed-4e16-8ddd-7d0b02fd4b2d";
const char kNqcIdLogSink[] = "35fb04c0-87c5-4e26-860c-a09a870bbb94";
const char kNqcIdFileSink[] = "a6f32bc1-fbc8-480d-b299-768f036a1ace";
const char kNqcIdLogSession[] = "fe92daea-bc5d-4d86-a144-554bc29e6414";
const char kNqcIdSessionControl[] = "0fbf13eb-95b5-458d-bdf2-c394003750c9";
const char kNqcIdLogGroup[] = "8b755452-8ed7-4969-beea-028e4f25c844";
const char kNqcIdLogGroup2[] = "22edf5e2-e7e7-4ffe-9fa6-e12b44f956a2";
const char kNqcIdAttributeBase[] = "1b15c5e4-7d22-4949-b92a-9a5201c9761c";
const char kNqcIdAttributeSet[] = "e26f1580-7437-40a7-896b-2f33617fbef0";
const char kNqcIdAttributeSetEx[] = "b00c1744-9187-4b1f-90c2-6087bda7ac72";

// An id has 36 characters, so the 37th byte compared is the terminator. A longer request that
// merely begins with the id therefore does not match.
bool nqc_same_id(const char* requested, const char* id) {
  // Compared as 37 bytes, the terminator included; strncmp stops at the
  // first NUL, so a shorter request never reads past its end.
  return requested && std::strncmp(requested, id, 37) == 0;
}

namespace {

// Null counts as empty, so a text never set equals one set to "".
bool text_equal(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

}  // namespace

int32_t CNqcAttributeSet::get_number1() {
  CNqcScopedLock lock(&guard_);
  return number1_.set ? number1_.value : -1;
}
// Takes any value, -1 included. That one is marked as set but reads the same as unset; only copy,
// which looks at the flag, tells them apart.
void CNqcAttributeSet::set_number1(int32_t value) {
  CNqcScopedLock lock(&guard_);
  number1_ = {true, value};
}
int32_t CNqcAttributeSet::get_number2() {
  CNqcScopedLock lock(&guard_);
  return number2_.set ? number2_.value : -1;
}
void CNqcAttributeSet::set_number2(int32_t value) {
  CNqcScopedLock lock(&guard_);
  number2_ = {true, value};
}

// The pointer leads into the stored text and is used after the lock is gone, so it holds only
// until that text is set again or the object ends. The index is not checked here.
const char* CNqcAttributeSet::get_text(int index) {
  CNqcScopedLock lock(&guard_);
  return texts_[index].set ? texts_[index].value.c_str() : nullptr;
}

int32_t CNqcAttributeSet::set_text(int index, const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  size_t n = std::strlen(text);
  texts_[index].value.assign(text, n);
  // A length that differs after the assignment means the text could not be stored. The slot is
  // then marked unset, so readers get null and not a partial text.
  if (texts_[index].value.length() != n) {
    texts_[index].set = false;
    return NQC_E_OUTOFMEMORY;
  }
  texts_[index].set = true;
  return NQC_OK;
}

int32_t CNqcAttributeSet::get_number(int index) {
  CNqcScopedLock lock(&guard_);
  return numbers_[index].set ? numbers_[index].value : -1;
}

int32_t CNqcAttributeSet::set_number(int index, int32_t value) {
  // -1 is what get_number returns for an unset number, so it cannot be stored as a value.
  if (value == -1) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  numbers_[index] = {true, value};
  return NQC_OK;
}

// The other object's values are read before this guard is taken, so two
// objects compared against each other from two threads cannot deadlock.
bool CNqcAttributeSet::equals(INqcAttributeSet* other) {
  if (!other) return false;
  int32_t n1 = other->get_number1(), n2 = other->get_number2();
  // Copied because the other object's pointers are not protected by this object's guard.
  CNqcText t1(other->get_text1() ? other->get_text1() : "");
  CNqcText t2(other->get_text2() ? other->get_text2() : "");
  CNqcText t3(other->get_text3() ? other->get_text3() : "");
  CNqcScopedLock lock(&guard_);
  return get_number1() == n1 && get_number2() == n2 && text_equal(get_text1(), t1.c_str()) &&
         text_equal(get_text2(), t2.c_str()) && text_equal(get_text3(), t3.c_str());
}

// Compares numbers 1 to 5 and texts 4 to 6. Texts 1 to 3 belong to the basic interface and are not
// looked at.
bool CNqcAttributeSet::equals(INqcAttributeSetEx* other) {
  if (!other) return false;
  int32_t n1 = other->get_number1(), n2 = other->get_number2();
  int32_t n3 = other->get_number3(), n4 = other->get_number4(), n5 = other->get_number5();
  CNqcText t4(other->get_text4() ? other->get_text4() : "");
  CNqcText t5(other->get_text5() ? other->get_text5() : "");
  CNqcText t6(other->get_text6() ? other->get_text6() : "");
  CNqcScopedLock lock(&guard_);
  return get_number1() == n1 && get_number2() == n2 && text_equal(get_text4(), t4.c_str()) &&
         get_number3() == n3 && get_number4() == n4 && get_number5() == n5 &&
         text_equal(get_text5(), t5.c_str()) && text_equal(get_text6(), t6.c_str());
}

// Without a selector both interfaces can be had; with one, only the interface it names. The base
// id or an empty id takes the first one allowed, the basic one if there is no selector. No
// reference is added here. The pointer must be cast back to the very interface asked for, since
// the two may lie at different addresses within the object.
int32_t CNqcAttributeSet::query(const char* id, void** out) {
  if (!id || !out) return NQC_E_INVALIDARG;
  const char* s = selector_;
  bool neutral = nqc_same_id(id, kNqcIdAttributeBase) || id[0] == 0;
  if ((!s || nqc_same_id(s, kNqcIdAttributeSet)) && (neutral || nqc_same_id(id, kNqcIdAttributeSet))) {
    *out = static_cast<INqcAttributeSet*>(this);
    return NQC_OK;
  }
  if ((!s || nqc_same_id(s, kNqcIdAttributeSetEx)) && (neutral || nqc_same_id(id, kNqcIdAttributeSetEx))) {
    *out = static_cast<INqcAttributeSetEx*>(this);
    return NQC_OK;
  }
  *out = nullptr;
  return NQC_E_NOINTERFACE;
}

// Carries over only what is set in the source; other values of the target stay as they were. A
// group of values is copied only if both objects offer its interface, but numbers 1 and 2 are
// copied in any case.
int32_t CNqcAttributeSet::copy(CNqcAttributeSet* target, CNqcAttributeSet* source) {
  if (!target || !source) return NQC_E_INVALIDARG;
  void* p = nullptr;
  INqcAttributeSet* to_basic = target->query(kNqcIdAttributeSet, &p) == NQC_OK ? static_cast<INqcAttributeSet*>(p) : nullptr;
  INqcAttributeSet* from_basic = source->query(kNqcIdAttributeSet, &p) == NQC_OK ? static_cast<INqcAttributeSet*>(p) : nullptr;
  INqcAttributeSetEx* to_ex = target->query(kNqcIdAttributeSetEx, &p) == NQC_OK ? static_cast<INqcAttributeSetEx*>(p) : nullptr;
  INqcAttributeSetEx* from_ex = source->query(kNqcIdAttributeSetEx, &p) == NQC_OK ? static_cast<INqcAttributeSetEx*>(p) : nullptr;
  if (!to_basic && !from_basic && !to_ex && !from_ex) return NQC_E_INVALIDARG;

  int32_t result = NQC_OK;
  // After the first failure the remaining setters are skipped. What was copied before it stays in
  // the target.
  auto copy_text = [&result](const char* text, auto setter) {
    if (result == NQC_OK && text) result = setter(text);
  };
  if (to_basic && from_basic) {
    copy_text(from_basic->get_text1(), [&](const char* t) { return to_basic->set_text1(t); });
    copy_text(from_basic->get_text2(), [&](const char* t) { return to_basic->set_text2(t); });
    copy_text(from_basic->get_text3(), [&](const char* t) { return to_basic->set_text3(t); });
    if (result != NQC_OK) return result;
  }
  if (to_ex && from_ex) {
    auto copy_number = [&result](int32_t value, auto setter) {
      // An unset number reads as -1, which the setter would refuse, so it is skipped and does not
      // end the copy with an error.
      if (result == NQC_OK && value != -1) result = setter(value);
    };
    copy_text(from_ex->get_text4(), [&](const char* t) { return to_ex->set_text4(t); });
    copy_number(from_ex->get_number3(), [&](int32_t v) { return to_ex->set_number3(v); });
    copy_number(from_ex->get_number4(), [&](int32_t v) { return to_ex->set_number4(v); });
    copy_number(from_ex->get_number5(), [&](int32_t v) { return to_ex->set_number5(v); });
    copy_text(from_ex->get_text5(), [&](const char* t) { return to_ex->set_text5(t); });
    copy_text(from_ex->get_text6(), [&](const char* t) { return to_ex->set_text6(t); });
    if (result != NQC_OK) return result;
  }
  {
    // Numbers 1 and 2 are read from the fields, under the source's guard, because their getters
    // cannot show whether -1 was set.
    CNqcScopedLock lock(&source->guard_);
    if (source->number1_.set) target->set_number1(source->number1_.value);
    if (source->number2_.set) target->set_number2(source->number2_.value);
  }
  return NQC_OK;
}

// Holding the guard throughout keeps other threads from changing the source between two values. A
// failed copy is released and null returned, so the caller never gets a partly filled object.
INqcAttributeSet* CNqcAttributeSet::clone() {
  CNqcScopedLock lock(&guard_);
  CNqcAttributeSet* copy_of = new (std::nothrow) CNqcAttributeSet();
  if (!copy_of) return nullptr;
  if (copy(copy_of, this) != NQC_OK) {
    copy_of->release();
    return nullptr;
  }
  return copy_of;
}

INqcAttributeSetEx* CNqcAttributeSet::clone_ex() {
  INqcAttributeSet* made = clone();
  // The cast goes back to the full class first, from which the compiler finds the extended
  // interface's address. It is valid because clone creates no other class.
  return made ? static_cast<CNqcAttributeSet*>(made) : nullptr;
}

// Without the flag only the destructor runs and the memory stays with whoever provided it. In both
// cases the object must not be used afterwards.
void CNqcAttributeSet::destroy(unsigned flags) {
  if (flags & NQC_DESTROY_FREE) {
    delete this;
  } else {
    this->~CNqcAttributeSet();
  }
}

}  // namespace Qvpf
