/*
 * Turns the program's arguments into a Command. ParseCommandLine has GOption store raw strings in
 * a Parsed, then checks the figures through CountOption and SecondsOption and copies what it keeps
 * into the Command before Parsed frees the strings. A first argument of merge selects the merge
 * form, which refuses the options of a run. Bad usage found here is thrown as BadInput, whose
 * status tells a batch engine that retrying changes nothing.
 */
#include "batch/core/CommandLine.h"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <memory>

#include "batch/core/ExitStatus.h"
#include "batch/core/Shard.h"

namespace kestrova::batch {
namespace {

// Answers and loads may wait at most a day: a longer figure is a slip of the keyboard.
constexpr double kLongestTimeoutSeconds = 86400;
constexpr long long kMostInFlight = 64;

// The strings GOption hands back, freed with the parse; figures are parsed here, so that each
// can say what it takes.
struct Parsed {
    // Null means the option was not given; an option given an empty value is a non-null empty
    // string.
    gchar* out = nullptr;
    gchar* format = nullptr;
    gchar* shard = nullptr;
    gchar* shards = nullptr;
    gboolean resume = FALSE;
    gchar* recheck = nullptr;
    gchar* changes = nullptr;
    gchar* inFlight = nullptr;
    gchar* answerTimeout = nullptr;
    gchar* loadTimeout = nullptr;
    gboolean quiet = FALSE;
    gboolean strict = FALSE;
    gboolean help = FALSE;
    gchar** rest = nullptr;
    Parsed() = default;
    // A copy would free the same strings twice.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() {
        // g_free and g_strfreev take null, so options left out need no test.
        for (gchar* text :
             {out, format, shard, shards, recheck, changes, inFlight, answerTimeout, loadTimeout}) {
            g_free(text);
        }
        g_strfreev(rest);
    }
};

// Copies the string, since the original goes with Parsed. An empty value still counts as given:
// only null becomes nullopt.
std::optional<std::string> Text(const gchar* value) {
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Parses a whole decimal count between least and most, both included; text must not be null. With
// 1 to 64, "64" is taken, while "65", "4x" and "" are refused.
long long CountOption(const char* name, const gchar* text, long long least, long long most) {
    gchar* end = nullptr;
    // g_ascii_strtoll reports overflow through errno and leaves it alone on success, so a value
    // from an earlier call would refuse a good figure.
    errno = 0;
    const long long value = g_ascii_strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < least || value > most) {
        throw BadInput(std::string(name) + " takes a count from " + std::to_string(least) + " to " +
                       std::to_string(most) + ", not \"" + text + "\"");
    }
    return value;
}

// Parses seconds into microseconds: "2.5" gives 2500000. The decimal sign is a point whatever the
// locale, as g_ascii_strtod ignores the user's.
Micros SecondsOption(const char* name, const gchar* text) {
    gchar* end = nullptr;
    const double seconds = g_ascii_strtod(text, &end);
    // isfinite is what refuses "nan", since both comparisons with a NaN are false; it stops "inf"
    // as well.
    if (*text == '\0' || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kLongestTimeoutSeconds) {
        throw BadInput(std::string(name) + " takes seconds, more than 0 and at most a day, not \"" +
                       text + "\"");
    }
    return static_cast<Micros>(seconds * 1e6);
}

// Fills the variables the entries point to, or throws BadInput with GOption's own message. Those
// variables must outlive the call.
void Parse(const std::vector<std::string>& arguments, GOptionEntry* entries) {
    // GOption takes the first element for the program's name and does not parse it.
    std::vector<std::string> owned{"kestrova-batch"};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<gchar*> argv;
    // The pointers lead into owned, which must not grow from here on: a reallocation would move
    // its strings.
    for (std::string& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(owned.size());
    // GOption takes the options it has parsed out of the array it is handed, so it works on this
    // one and the caller's arguments stay as they are.
    gchar** argvp = argv.data();

    const std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
        g_option_context_new(nullptr), &g_option_context_free);
    // GOption's own --help would print its text and exit the process; with that turned off, --help
    // is an entry like the others.
    g_option_context_set_help_enabled(context.get(), FALSE);
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    GError* error = nullptr;
    if (!g_option_context_parse(context.get(), &argc, &argvp, &error)) {
        // Copied first, as g_error_free frees the message with the error.
        const std::string message = error->message;
        g_error_free(error);
        throw BadInput(message);
    }
}

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& arguments) {
    Command command;
    Parsed parsed;
    // Only the first argument counts: in "--quiet merge terms.txt" merge is the file of sites.
    const bool merging = !arguments.empty() && arguments.front() == "merge";
    // The entries write straight into parsed. The empty last one ends the table by its null name;
    // G_OPTION_REMAINING is an empty name, not a null one, and gathers the arguments that are no
    // options.
    GOptionEntry entries[] = {
        {"out", 'o', 0, G_OPTION_ARG_FILENAME, &parsed.out, nullptr, nullptr},
        {"format", 0, 0, G_OPTION_ARG_STRING, &parsed.format, nullptr, nullptr},
        {"shard", 0, 0, G_OPTION_ARG_STRING, &parsed.shard, nullptr, nullptr},
        {"shards", 0, 0, G_OPTION_ARG_STRING, &parsed.shards, nullptr, nullptr},
        {"resume", 0, 0, G_OPTION_ARG_NONE, &parsed.resume, nullptr, nullptr},
        {"recheck", 0, 0, G_OPTION_ARG_FILENAME, &parsed.recheck, nullptr, nullptr},
        {"changes", 0, 0, G_OPTION_ARG_FILENAME, &parsed.changes, nullptr, nullptr},
        {"in-flight", 0, 0, G_OPTION_ARG_STRING, &parsed.inFlight, nullptr, nullptr},
        {"answer-timeout", 0, 0, G_OPTION_ARG_STRING, &parsed.answerTimeout, nullptr, nullptr},
        {"load-timeout", 0, 0, G_OPTION_ARG_STRING, &parsed.loadTimeout, nullptr, nullptr},
        {"quiet", 'q', 0, G_OPTION_ARG_NONE, &parsed.quiet, nullptr, nullptr},
        {"strict", 0, 0, G_OPTION_ARG_NONE, &parsed.strict, nullptr, nullptr},
        {"help", 'h', 0, G_OPTION_ARG_NONE, &parsed.help, nullptr, nullptr},
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &parsed.rest, nullptr, nullptr},
        {},
    };
    Parse(arguments, entries);
    // Asked before the checks below, so --help works without the two files, though not beside an
    // option GOption refuses.
    if (parsed.help) {
        command.kind = Command::Kind::Help;
        return command;
    }
    std::vector<std::string> rest;
    for (gchar** each = parsed.rest; each != nullptr && *each != nullptr; ++each)
        rest.emplace_back(*each);
    // The word merge is itself the first of the remaining arguments, so there is one to erase.
    if (merging) rest.erase(rest.begin());

    // Options that belong to the other form are refused rather than ignored.
    const auto refuse = [](bool given, const char* option, const char* form) {
        if (given) throw BadInput(std::string(option) + " does not go with " + form);
    };
    if (merging) {
        command.kind = Command::Kind::Merge;
        // --shards and --out are not in this list, as merge needs them. A string option counts as
        // given by its pointer, even when its value is empty.
        for (const auto& [given, option] : {std::pair{parsed.format != nullptr, "--format"},
                                            {parsed.shard != nullptr, "--shard"},
                                            {parsed.resume != FALSE, "--resume"},
                                            {parsed.recheck != nullptr, "--recheck"},
                                            {parsed.changes != nullptr, "--changes"},
                                            {parsed.inFlight != nullptr, "--in-flight"},
                                            {parsed.answerTimeout != nullptr, "--answer-timeout"},
                                            {parsed.loadTimeout != nullptr, "--load-timeout"},
                                            {parsed.quiet != FALSE, "--quiet"},
                                            {parsed.strict != FALSE, "--strict"}}) {
            refuse(given, option, "merge");
        }
        if (parsed.shards == nullptr) throw BadInput("merge needs --shards N, the count of shards");
        if (parsed.out == nullptr) throw BadInput("merge needs --out FILE");
        if (rest.empty()) throw BadInput("merge needs the outputs of the shards to merge");
        command.merge = {CountOption("--shards", parsed.shards, 1, kMostShards), parsed.out, rest};
        return command;
    }

    RunOptions& run = command.run;
    if (rest.size() != 2) {
        throw BadInput(rest.size() < 2 ? "give the file of sites and the file of terms"
                                       : "give one file of sites and one file of terms, no more");
    }
    run.sitesFile = rest[0];
    run.termsFile = rest[1];
    run.out = Text(parsed.out);
    // A format, count or timeout left out keeps the default RunOptions gives its field.
    if (parsed.format != nullptr) run.format = ParseFormat(parsed.format);
    run.shard = Text(parsed.shard);
    if (parsed.shards != nullptr)
        run.shards = CountOption("--shards", parsed.shards, 1, kMostShards);
    run.resume = parsed.resume != FALSE;
    run.recheck = Text(parsed.recheck);
    run.changes = Text(parsed.changes);
    if (parsed.inFlight != nullptr) {
        // The upper limit of 64 means the cast to int loses nothing.
        run.inFlight =
            static_cast<int>(CountOption("--in-flight", parsed.inFlight, 1, kMostInFlight));
    }
    if (parsed.answerTimeout != nullptr)
        run.deadlines.answer = SecondsOption("--answer-timeout", parsed.answerTimeout);
    if (parsed.loadTimeout != nullptr)
        run.deadlines.load = SecondsOption("--load-timeout", parsed.loadTimeout);
    run.quiet = parsed.quiet != FALSE;
    run.strict = parsed.strict != FALSE;
    // These checks come after all options are read, so the order on the command line does not
    // matter.
    if (run.resume && !run.out)
        throw BadInput("--resume needs --out FILE, the output to go on with");
    if (run.changes && !run.out) {
        throw BadInput("--changes needs --out FILE: standard output takes the rows that changed");
    }
    if (run.changes && run.format == Format::Export) {
        throw BadInput(
            "--changes needs tsv, csv or jsonl: an export does not say which sites "
            "were checked");
    }
    return command;
}

// The options, defaults and statuses in this text are written by hand: a change to the entries, to
// RunOptions or to ExitStatus has to be made here too.
std::string UsageText() {
    return R"(Usage: kestrova-batch [OPTION...] SITES TERMS
       kestrova-batch merge --shards N --out FILE PARTS...

Checks every site of the line file SITES for every term of the line file TERMS, in the same
engine as the Kestrova window, and writes one row per site and term, in list order.

  -o, --out FILE          write to FILE (standard output by default): first to FILE.part,
                          renamed to FILE once whole, beside FILE.summary
      --format FORMAT     tsv (the default), csv, jsonl, or export (the window's export file)
      --shard I/N         check shard I of N (from 0): lines [I*L/N, (I+1)*L/N) of SITES
      --shards N          the same, I taken from KESTROVA_SHARD, SLURM_ARRAY_TASK_ID,
                          JOB_COMPLETION_INDEX, AWS_BATCH_JOB_ARRAY_INDEX or PARALLEL_SEQ - 1
      --resume            skip a whole output; go on with FILE.part after its last whole site
      --recheck PREVIOUS  check only the sites PREVIOUS marks as not checked
      --changes PREVIOUS  also print on standard output the rows whose answer differs
      --in-flight N       pages loading at once (as in the window: 4)
      --answer-timeout S  seconds a server may take to answer (30)
      --load-timeout S    seconds a page may take to load (120)
  -q, --quiet             no progress on standard error
      --strict            end with status 1 when a site could not be checked
  -h, --help              this text

Exit status: 0 every site has its rows; 1 (--strict) some site could not be checked;
2 bad usage or input; 3 the environment (display, sandbox, engine): retry elsewhere;
4 stopped by a signal (FILE.part kept for --resume). See docs/batch.md.
)";
}

}  // namespace kestrova::batch
