/*
 * Turns the results of file steps into messages for the operator. The overloads of tell are chosen
 * by the result's type, and those whose result carries a problem list pass it to the FileProblems
 * overload, which words each problem with problem_text and shows it with alert. Outcomes with
 * nothing to say print nothing. The results are only read here, so telling one twice would merely
 * repeat its messages.
 */
#include "app/menus/reports.h"

#include "config/program_files.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

std::string problem_text(const FileProblem& p) {
  // These point into p's strings, which outlive the calls below; strprintf returns a string of its
  // own. With kWrite, file "A" and reason "disk full" the result is "Could not write A: disk
  // full".
  const char* file = p.file.c_str();
  const char* reason = p.reason.c_str();
  switch (p.what) {
    case FileProblem::kRead:
      return strprintf("Could not read %s: %s", file, reason);
    case FileProblem::kWrite:
      return strprintf("Could not write %s: %s", file, reason);
    case FileProblem::kDelete:
      return strprintf("Could not delete %s: %s", file, reason);
    case FileProblem::kUnprotected:
      return strprintf(
          "No rollback file could be made beside %s (%s); this "
          "change is not safe against a kill",
          file, reason);
    // The one kind whose reason is not shown.
    case FileProblem::kChanged:
      return strprintf("%s changed since it was listed; nothing was removed",
                       file);
  }
  // Reached only by a value that matches no case. Without a default in the switch, compilers can
  // warn when a new kind has no text.
  return std::string();
}

}  // namespace

void tell(Term& t, const FileProblems& problems) {
  // An empty list prints nothing and does not pause, so callers need not test for problems first.
  for (const FileProblem& p : problems) alert(t, problem_text(p));
}

void tell(Term& t, const std::vector<SettleOutcome>& settled) {
  for (const SettleOutcome& o : settled) {
    switch (o.result) {
      case Settled::kNothing:
      case Settled::kFinished:
        break;
      case Settled::kUndone:
        // The undoing worked, so this is an ordinary line rather than a red alert; it needs its
        // own pause to stay readable.
        pl(t, strprintf("`2An interrupted change to %s was undone.",
                        o.name.c_str()));
        pausescr(t);
        break;
      case Settled::kNeedsLook:
        alert(t, strprintf("%s changed after an interrupted change; %s holds "
                           "its old bytes. Please take a look at both.",
                           o.name.c_str(), o.rollback.c_str()));
        break;
      case Settled::kUntrusted:
        // Here the rollback file is named first, as it is what was left alone; the file it belongs
        // to comes last.
        alert(t, strprintf("%s was left as it is: %s. %s is not changed "
                           "while it is there.",
                           o.rollback.c_str(), o.err.c_str(), o.name.c_str()));
        break;
      case Settled::kNotSettled:
        alert(t, strprintf("Could not settle an interrupted change to %s: %s",
                           o.name.c_str(), o.err.c_str()));
        break;
    }
  }
}

void tell(Term& t, const LegacyImport& import) { tell(t, import.problems); }

void tell(Term& t, const RecordFound& found) {
  switch (found.outcome) {
    case RecordFound::kLoaded:
      break;
    case RecordFound::kCreated:
      // The outcome is already known when this prints: both creation cases share this opening, and
      // the second half of the line tells them apart.
      outstr(t, strprintf("Config File Not Found! Creating.... (%s)",
                          kConfigFileName));
      pl(t, " Finished!! ");
      break;
    case RecordFound::kNotCreated:
      outstr(t, strprintf("Config File Not Found! Creating.... (%s)",
                          kConfigFileName));
      pl(t, strprintf(" could not be made: %s", found.reason.c_str()));
      break;
    case RecordFound::kUnreadable:
      // The operator learns it now, not after a session of edits.
      pl(t, strprintf("`4Could not read %s: %s", found.name.c_str(),
                      found.reason.c_str()));
      // The line above does not wait for a key; the pause of this alert holds both on the screen.
      alert(t, "The settings of this run will not be saved.");
      break;
  }
}

void tell_unwritable(Term& t, const std::string& name, const std::string& why) {
  pl(t, strprintf("`4Cannot write %s: %s", name.c_str(), why.c_str()));
  alert(t, "The settings of this run cannot be saved.");
}

void tell(Term& t, const Installation& installed) {
  // Problems come first, whatever the outcome, so an outcome without a message of its own can
  // still have told something.
  tell(t, installed.problems);
  switch (installed.outcome) {
    case InstallOutcome::kNoHostDir:
      pl(t, "`4Please enther the path to your LORD Directory!");
      pausescr(t);
      break;
    case InstallOutcome::kBadHostDir:
      pl(t,
         "`4The path to your LORD Directory holds a control character (a line "
         "end?); please enter it again!");
      pausescr(t);
      break;
    case InstallOutcome::kAlreadyAdded:
      pl(t, strprintf("`$%s`! is already added to %s", kProductName,
                      kModuleListName));
      pausescr(t);
      break;
    case InstallOutcome::kInstalled:
    case InstallOutcome::kEntryOnly:
    case InstallOutcome::kFailed:  // the problems say it
      break;
  }
}

void tell(Term& t, const Removal& removal) { tell(t, removal.problems); }

void tell_not_the_entry(Term& t, int n, std::string_view line) {
  outstr(t, strprintf("`4Line %d is not the %s's entry: ", n, kProductName));
  // The line from the file goes out apart from the coded pieces around it: inside outstr, a "`4"
  // in it would act as a colour code.
  t.con.write_text(line);
  pl(t, "; nothing was removed.");
  pausescr(t);
}

}  // namespace tkcfg
