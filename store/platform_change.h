// Changing a catalogue without ever losing it, as the system allows it: a
// lock that every changer of one catalogue takes, a new file written beside
// the old one and flushed to the disk, then put in the old one's place in one
// atomic step. Readers that have the old file open keep reading it. The same
// store/platform_*.cpp back ends implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "store/platform.h"

namespace kvb::platform {

// The lock for changing the file at `target`, held from reading it to
// replacing it. It lives in a lock file beside the target (`target` + ".lock"),
// which the lock's owner removes; the system lets go of it when the owner
// dies, so a killed changer never blocks the next one. The lock file takes
// the target's group and permissions, so that everyone who may change the
// target may take it, also one that a killed changer left. Where the store's
// writers lock the data set itself (POSIX), the lock holds that lock of an
// existing target too, so a program that has the catalogue open for writing
// (and may still write a header field into it) is waited for like a changer.
class ChangeLock {
 public:
  ChangeLock() = default;
  ~ChangeLock() { Release(); }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

  // Takes the lock. With `wait`, waits for another changer to finish (up to
  // `waitMs` milliseconds); without, gives up at once. False with LastFailure
  // set: InUse when another program holds it, else why the lock file could
  // not be made (PermissionDenied for a folder the user cannot write, ...).
  bool Acquire(const std::string& target, bool wait, std::uint32_t waitMs = 60000);
  void Release();
  bool Held() const { return file_ != kInvalidFile; }

 private:
  FileHandle file_ = kInvalidFile;
  FileHandle target_ = kInvalidFile;  // the target itself, locked as the store's writers lock it
  std::string path_;
};

// A new file beside `target` (same folder, the temporary name
// ".NAME.XXXXXX.tmp"), open for writing. Until Commit it is only a
// temporary file: Discard, or the destructor, removes it.
class NewFileBeside {
 public:
  // The steps of a commit, to say which one failed.
  enum class Step { None, Create, Write, Flush, Prepare, Backup, Replace, KeepBackup, SyncFolder };

  NewFileBeside() = default;
  ~NewFileBeside() { Discard(); }
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;

  // Creates the temporary file. False with LastFailure set (PermissionDenied
  // for a folder the user cannot create files in, ReadOnlyFile for read-only
  // media, ...).
  bool Create(const std::string& target);
  // Appends `count` bytes. False with LastFailure set (NoSpace, FileSizeLimit, ...).
  bool Write(const void* bytes, std::size_t count);
  std::uint64_t Written() const { return written_; }
  // Flushes what was written to the disk, so that Commit has little left to
  // wait for. False with LastFailure set.
  bool Flush();
  // Flushes the new file to the disk, gives it the old file's permissions,
  // owner, access lists and extended attributes (where there is an old file
  // and the system lets us), and puts it in the place of `target` in one
  // step: a reader sees either the old file whole or the new one whole, and
  // so does a crash. The folder is synced afterwards: the change is only done
  // when it is on the disk. With `backup`, the old file is kept as that path:
  // made under a temporary name and on the disk before the target is
  // replaced, it takes the place of an earlier backup only once the target
  // is replaced (a hard link where the file system has them, else a copy).
  // False with LastFailure set and FailedStep saying where; the target is
  // then as it was unless Replaced() (a step after the replace failed).
  bool Commit(const std::string* backup = nullptr);
  // As Commit, for a new file: puts it at `target` only when no file is
  // there, also none made by another program meanwhile (Exists otherwise).
  bool CommitNew();
  // Whether the new file stands in the place of the target.
  bool Replaced() const { return replaced_; }
  Step FailedStep() const { return failedStep_; }
  // Removes the temporary file, if it is still there.
  void Discard();
  const std::string& TemporaryPath() const { return path_; }

 private:
  bool Finish(const std::string* backup, bool replace);
  bool Failed(Step step);

  FileHandle file_ = kInvalidFile;
  std::string path_;
  std::string target_;
  std::uint64_t written_ = 0;
  bool flushed_ = false;  // nothing written since the last Flush
  bool replaced_ = false;
  Step failedStep_ = Step::None;
};

// Where a change of the file at `path` writes: `path` itself or, for a
// symbolic link, the file its links lead to, so that the file is changed in
// its own folder and a change through a link and one through the real path
// take one lock. False with LastFailure set for a link that leads nowhere or
// loops.
bool ChangeTarget(const std::string& path, std::string& target);

// How many names (hard links) the file at `path` has; 1 when unknown.
std::uint32_t NameCount(const std::string& path);

// Removes the temporary files that killed changes of `target` left beside
// it (NewFileBeside's names). Only a holder of the target's ChangeLock may
// call it: no other changer of the target is alive then. Gives how many.
std::size_t RemoveLeftovers(const std::string& target);

// Whether the user may change the file at `target`, which exists: false,
// with LastFailure set, for a file without any write permission (refused as
// the store refuses it, also for root), one the user may not write, or one on
// read-only media. A new version replaces the file, so this is asked first.
bool MayChange(const std::string& target);

// What tells one version of the file at `path` from the next: its identity
// where the system has one, its size and its times. "" when there is no such
// file. A new version put in its place (Commit) always gives another text.
std::string FileVersion(const std::string& path);

// The facts of the file system holding `folder`, where the system can tell
// them: its volume label, capacity and free space (0 when unknown).
struct VolumeFacts {
  std::string Label;  // in UTF-8; empty when none or unknown
  std::uint64_t Capacity = 0;
  std::uint64_t Free = 0;
};
VolumeFacts VolumeOf(const std::string& folder);

// A path as the program spells it, for std::filesystem: on Windows a path
// made from a narrow string is read in the ANSI code page, whatever the
// program chose (SetDataFilePathEncoding).
#ifdef _WIN32
inline std::filesystem::path FileSystemPath(const std::string& path) { return WidePath(path); }
#else
inline std::filesystem::path FileSystemPath(const std::string& path) { return path; }
#endif

}  // namespace kvb::platform
