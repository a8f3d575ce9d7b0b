/*
 * Turns what the steps came to into sentences on a CommandIo. The tell overloads pick their words
 * by the outcome, take shared wording from problem_line and settled_text, and send it by note or
 * by message. They return nothing and leave the results as they are, so a caller still has to
 * choose its own exit status. Where problems come with an outcome, they are said first, and an
 * outcome that they explain adds no line of its own.
 */
#include "app/commands/messages.h"

#include "hostfiles/install.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

std::string problem_line(const FileProblem& p) {
  // Both pointers borrow from p's strings, so they hold only while p lives, which covers the
  // strprintf calls below.
  const char* file = p.file.c_str();
  const char* reason = p.reason.c_str();
  switch (p.what) {
    case FileProblem::kRead:
      return strprintf(
          "cannot read %s: %s; run the command again once it can be read", file,
          reason);
    case FileProblem::kWrite:
      return strprintf(
          "cannot write %s: %s; it is as it was: run the command again once "
          "it can be written",
          file, reason);
    // The text says that the settings are already in the configuration file, so this kind fits
    // only an old settings file that was imported and then could not be deleted.
    case FileProblem::kDelete:
      return strprintf(
          "cannot delete %s: %s; its settings are in %s now: delete it by "
          "hand, or the next run takes them over again",
          file, reason, kConfigFileName);
    case FileProblem::kUnprotected:
      return strprintf(
          "%s was changed without a rollback file (%s), so a kill during the "
          "change could have left it torn; let this user make files in the "
          "game directory",
          file, reason);
    // The one kind whose reason is not printed: a reason stored with it would be lost here.
    case FileProblem::kChanged:
      return strprintf(
          "%s changed while it was read; nothing was changed: run the command "
          "again",
          file);
  }
  // Reached only by a value outside the cases above. A new kind needs its own case, or its problem
  // is sent as an empty line.
  return std::string();
}

}  // namespace

// Keeps the order of the list and says nothing for an empty one. kUnprotected is the one kind
// where the change was made, so it goes out as a note and --quiet drops it.
void tell(CommandIo* io, const FileProblems& problems) {
  for (const FileProblem& p : problems) {
    if (p.what == FileProblem::kUnprotected)
      note(io, problem_line(p));
    else
      message(io, problem_line(p));
  }
}

// Names the rollback file only where it is still there for the user to find: kFinished and kUndone
// leave it out, and the other three results that have a text give its name.
std::string settled_text(const SettleOutcome& outcome) {
  const std::string& name = outcome.name;
  switch (outcome.result) {
    case Settled::kNothing:
      break;
    case Settled::kFinished:
      return "the interrupted change to " + name +
             " had left it whole; its rollback file is gone";
    case Settled::kUndone:
      return "the interrupted change to " + name +
             " was undone; it holds its old bytes again";
    case Settled::kNeedsLook:
      return name + " changed after an interrupted change; " +
             outcome.rollback + " holds its old bytes: take a look at both";
    case Settled::kUntrusted:
      return outcome.rollback + " was left as it is: " + outcome.err + "; " +
             name +
             " is not changed while it is there: look at it and remove it";
    case Settled::kNotSettled:
      return "could not settle the interrupted change to " + name + ": " +
             outcome.err + "; " + outcome.rollback + " stays for the next run";
  }
  return std::string();
}

void tell(CommandIo* io, const std::vector<SettleOutcome>& settled) {
  for (const SettleOutcome& o : settled) {
    // settled_text is empty for this result, and without the skip the else branch below would send
    // an empty message.
    if (o.result == Settled::kNothing) continue;
    if (o.result == Settled::kFinished || o.result == Settled::kUndone)
      note(io, settled_text(o));
    else
      message(io, settled_text(o));
  }
}

void tell(CommandIo* io, const LegacyImport& import) {
  switch (import.outcome) {
    case LegacyImport::kNothing:
      break;
    case LegacyImport::kImported:
      note(io, "the settings of " + import.name + " were taken over into " +
                   kConfigFileName + " and " + import.name + " was deleted");
      break;
    // Each problem goes out by message with the import's fate added in brackets. A kWrite problem,
    // for example, gives its usual "cannot write" line and then "(... was not imported; it waits
    // for the next run)".
    case LegacyImport::kNotImported:
      // A record that cannot be read is said once, by the record's own
      // look that follows.
      for (const FileProblem& p : import.problems)
        if (p.what != FileProblem::kRead)
          message(io, problem_line(p) + " (" + import.name +
                          " was not imported; it waits for the next run)");
      break;
    // The list overload is enough here, since the kDelete line already says where the settings are
    // and what the next run does.
    case LegacyImport::kNotDeleted:
      tell(io, import.problems);
      break;
  }
}

void tell(CommandIo* io, const RecordFound& found) {
  switch (found.outcome) {
    case RecordFound::kLoaded:
    case RecordFound::kNotCreated:  // the save at the end says why
      break;
    case RecordFound::kCreated:
      note(io, "there was no " + found.name + "; it was created");
      break;
    case RecordFound::kUnreadable:
      message(io, "cannot read " + found.name + ": " + found.reason +
                      "; nothing was changed; make it readable, or move it "
                      "away and set the settings again");
      break;
  }
}

void tell_unwritable(CommandIo* io, const std::string& name,
                     const std::string& why) {
  message(io, "cannot write " + name + ": " + why +
                  "; nothing was changed; give this user write permission "
                  "on it");
}

void tell(CommandIo* io, const Installation& installed) {
  tell(io, installed.problems);
  switch (installed.outcome) {
    case InstallOutcome::kNoHostDir:
      message(io,
              "the host directory is not set; run tkcfg set "
              "'lord_dir=C:\\LORD\\'");
      break;
    case InstallOutcome::kBadHostDir:
      message(io,
              "the host directory holds a control character; set it again: "
              "tkcfg set 'lord_dir=C:\\LORD\\'");
      break;
    case InstallOutcome::kAlreadyAdded:
      note(io, std::string(kModuleListName) + " holds the entry of " +
                   kProductName + " already; nothing was changed");
      break;
    // With an empty problem list these print nothing at all, so a plain success is silent and a
    // script goes by the exit status.
    case InstallOutcome::kInstalled:
    case InstallOutcome::kEntryOnly:
    case InstallOutcome::kFailed:  // the problems say it
      break;
  }
}

// Call it once the result is final: remove_command turns kRemoved into kFailed when the operation
// does not end, and by then the problems include those of the ending.
void tell(CommandIo* io, RemoveResult result, const FileProblems& problems) {
  tell(io, problems);
  switch (result) {
    case RemoveResult::kNoList:
      note(io, std::string("there is no ") + kModuleListName +
                   "; nothing to remove");
      break;
    case RemoveResult::kNoEntry:
      note(io, std::string(kModuleListName) + " holds no entry of " +
                   kProductName + "; nothing to remove");
      break;
    case RemoveResult::kRemoved:
    case RemoveResult::kFailed:  // the problems say it
      break;
  }
}

void tell_would_settle(CommandIo* io, const std::string& files,
                       const std::string& rollback) {
  note(io, rollback + ": an interrupted change to " + files +
               " would be settled first; the diff shows the files as they "
               "are now");
}

// Here the outcome is a forecast: kImported means that a real run would import the file. Other
// outcomes read the same in both kinds of run, so they go to the ordinary overload.
void tell_would_import(CommandIo* io, const LegacyImport& import) {
  if (import.outcome != LegacyImport::kImported) return tell(io, import);
  note(io, import.name + ": its settings would be taken over into " +
               kConfigFileName + " and " + import.name +
               " deleted first; the diff shows both");
}

void tell_would_create(CommandIo* io, const std::string& name) {
  note(io, "there is no " + name + "; it would be created");
}

void tell_record_unseen(CommandIo* io, const std::string& name, size_t before,
                        size_t after) {
  // The casts match %u, because a size_t passed through variable arguments can be wider than
  // unsigned. With before 0 and after 200 the text reads "it holds 0 bytes, then 200".
  note(io, strprintf("%s would be written with its fields as they are (it "
                     "holds %u bytes, then %u), so the diff of its fields "
                     "leaves it out",
                     name.c_str(), static_cast<unsigned>(before),
                     static_cast<unsigned>(after)));
}

}  // namespace tkcfg
