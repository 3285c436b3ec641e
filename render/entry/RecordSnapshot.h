// What escapes store on a render record and a document leaves there for the
// next one on the same record: the settings and job-data blocks, the
// application job options and account, the data blocks and values, the
// document name, the escape data (annotation, page ranges, blocks, flags,
// margins), the fax settings with their send list, what the output keeps
// of the device's graphics state (clip, transform, colour decision, the
// escape image's state) and the plug-in object's job-information session
// and job-creation mark. Taken from a record
// between documents, a snapshot puts that state back on it as often as
// asked, so that each later document starts from it and not from what the
// documents before stored. What a document builds for itself (its job
// settings, page state and output) and the device mode are not in it.
#pragma once

#include <memory>

namespace Rk {

struct RenderPdev;

class RecordSnapshot {
 public:
  ~RecordSnapshot();
  RecordSnapshot(const RecordSnapshot&) = delete;
  RecordSnapshot& operator=(const RecordSnapshot&) = delete;

  // Null for an untagged record or when out of memory.
  static std::unique_ptr<RecordSnapshot> Take(const RenderPdev* pdev);
  // Frees the blocks the record holds now and gives it copies of the
  // snapshot's; false for an untagged record or when out of memory (the
  // blocks not copied are then left empty).
  bool Restore(RenderPdev* pdev) const;

 private:
  struct State;
  explicit RecordSnapshot(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace Rk
