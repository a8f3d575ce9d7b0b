// The reasons a failure gives in the program's own words, where no error
// of the system says it: the refusals of the file systems behind the seam
// and of the file layer above it. Every other reason is the system's own
// text (strerror, FormatMessage), or FileSystem::error_text() where the
// portable layer finds the failure itself.
#ifndef TKCFG_PLATFORM_REASONS_H_
#define TKCFG_PLATFORM_REASONS_H_

namespace tkcfg {

// A device, FIFO or socket under a file's name: only regular files are
// opened.
constexpr char kNotRegularFile[] = "Not a regular file";

// Why a superuser's run refuses a name: a symbolic link on its way that
// another user owns, and so may point anywhere at any moment.
constexpr char kForeignLink[] = "it is a symbolic link owned by another user";

// Why a superuser's run neither reads nor changes a file with other hard
// links that neither its own user nor the game directory's owner owns:
// another name of it may be anywhere on its file system, made by another
// user to steer the run at any file of the system (to write it, or to copy
// it where that user can read it).
constexpr char kForeignHardLink[] =
    "it has other hard links and belongs to another user";

// Why a file is not given to the game directory's owner: only a file
// with no other name, and never through a link, is changed by name that
// way (run_as_owner.h).
constexpr char kOtherHardLinks[] = "it has other hard links";
constexpr char kSymbolicLink[] = "it is a symbolic link";
// A file that got shorter while it was read, or longer while a change that
// cuts it was made: another program wrote to it without taking its lock.
constexpr char kChangedMeanwhile[] = "it changed while it was read";

// Another program kept the file locked for the whole wait, or kept
// replacing it while it was being opened.
constexpr char kInUse[] = "it is in use by another program";

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_REASONS_H_
