// SPDX-License-Identifier: GPL-3.0-or-later
// getopt_long rather than a library of options: it is the parser GNU tools themselves use, so
// the command form behaves as a Linux user expects without learning (options before or after
// the operands, --size=25M and -b25M, unique abbreviations of long names, "--"), it needs no
// package, and the help below is generated from the same table, so the two cannot drift.
#include "cli/arguments.h"

#include "cli/size_argument.h"
#include "core/control/command_line.h"
#include "core/control/dialog_fields.h"
#include "core/control/version.h"
#include "core/files/set_files.h"
#include "core/platform/terminal.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <getopt.h>
#include <optional>
#include <vector>

namespace ravelin::cli {

namespace {

// Each command is one bit, and the sets are tested in two ways: CommandForm accepts a row when it
// shares a bit with the running command, while OptionLines wants the whole set to be equal. A row
// given a new mix, say ForMerge | ForVerify, would be parsed but listed nowhere until HelpText
// gets a section for that mix.
enum : unsigned {
    ForSplit = 1,
    ForMerge = 2,
    ForVerify = 4,
    ForRepair = 8,
    ForWriters = ForSplit | ForMerge, // the commands that write files
    ForAll = ForSplit | ForMerge | ForVerify | ForRepair,
};
// The ids start above every character code, so one int can hold either a short letter or a
// long-only option. The test id < 256 tells them apart, both in the help and when the short option
// string is built.
enum : int {
    OptFloppy = 256,
    OptMove,
    OptResume,
    OptName,
    OptDigits,
    OptNumber,
    OptRecovery,
    OptJson
};

// One row feeds both the getopt tables and the help. A name may have several rows with different
// help, as --floppy has, provided their command sets share no bit; otherwise one command would get
// the same long name twice. A null value also means that getopt accepts no argument.
struct OptionSpec {
    int id;            // the short letter, or one of the long-only ids above
    const char* name;  // the long name
    const char* value; // the argument's name, or nullptr
    unsigned commands; // the commands that take it: one of the sets above
    const char* help;  // '\n' starts a continuation line
};

// The options of the command form, in the order --help lists them.
const OptionSpec Options[] = {
    {'b', "size", "SIZE", ForSplit, "put SIZE bytes in each fragment (see SIZE below)"},
    {'t', "target-directory", "FOLDER", ForSplit,
     "split every FILE given into a set of its own in\nFOLDER, as cp -t copies files: each set "
     "is made,\nchecked and committed on its own, and a failure in\none does not stop the "
     "others"},
    {OptFloppy, "floppy", nullptr, ForSplit,
     "fill one removable disk after another in the drive\nFOLDER, asking for each next disk"},
    {'c', "checksum", nullptr, ForSplit,
     "also write the checksum file FILE.tal and the\nSHA-256 manifest FILE.sha256 beside the "
     "fragments"},
    {OptMove, "move", nullptr, ForSplit, "remove FILE once all its fragments are written"},
    {OptResume, "resume", nullptr, ForSplit,
     "go on with an interrupted split of FILE into FOLDER\nor across disks, keeping the fragments "
     "it can prove"},
    {OptNumber, "number", "COUNT", ForSplit,
     "cut FILE into at most COUNT fragments of one size,\nthe smallest whole KiB that does it (the "
     "last one\nshorter)"},
    {OptDigits, "digits", "N", ForSplit,
     "number the fragments with N digits (3: FILE.001,\nas 7-Zip names its volumes)"},
    {OptName, "name", "NAME", ForSplit,
     "with FILE -, standard input: the name of the set,\nNAME.01, NAME.02, ... (required)"},
    {OptRecovery, "recovery", "K", ForSplit,
     "also write PAR2 recovery files FILE.par2 and\nFILE.volXX+YY.par2 from which any K lost or "
     "damaged\nfragments can be rebuilt; K% is a percentage of the\nfragment count; implies -c"},
    {'o', "output", "FILE", ForMerge,
     "write the joined file to FILE, or into FILE if it is\na folder (default: NAME in the current "
     "folder);\n- is standard output"},
    {OptFloppy, "floppy", nullptr, ForMerge,
     "read the fragments from removable disks swapped in\nthe drive FOLDER"},
    {'c', "checksum", nullptr, ForMerge,
     "verify the fragments against NAME.tal, and against\nNAME.sha256 where it is there"},
    {OptMove, "move", nullptr, ForMerge, "remove each fragment once it is appended"},
    {OptResume, "resume", nullptr, ForMerge,
     "go on with an interrupted merge into the target,\nkeeping what its record proves"},
    {OptFloppy, "floppy", nullptr, ForVerify,
     "read the fragments from removable disks swapped in\nthe drive FOLDER, then NAME.tal"},
    {OptJson, "json", nullptr, ForSplit,
     "report the set, each fragment's state and the\noutcome as one JSON object on standard "
     "output\n(one line per FILE with -t; see JSON in the man\npage)"},
    {OptJson, "json", nullptr, ForMerge,
     "report the set, each fragment's state, the recovery\nverdict and the outcome as one JSON "
     "object on\nstandard output (see JSON in the man page)"},
    {OptJson, "json", nullptr, ForVerify,
     "report the set, each fragment's state (ok,\nmissing, damaged, extra), the recovery "
     "verdict\nand the outcome as one JSON object on standard\noutput (see JSON in the man page)"},
    {'f', "force", nullptr, ForWriters, "replace existing fragments or target without asking"},
    {'n', "no-clobber", nullptr, ForWriters,
     "never replace an existing fragment or target: end\nwith status 1, nothing changed"},
    {'y', "yes", nullptr, ForAll,
     "answer every question with its default answer; an\nexisting file is kept unless --force is "
     "given"},
    {'q', "quiet", nullptr, ForAll,
     "show no progress line and no message that only\ninforms (a check that found all well); "
     "errors,\nfaults found and questions still show"},
    {'h', "help", nullptr, ForAll, "display this help and exit"},
    {'V', "version", nullptr, ForAll, "output version information and exit"},
};

// Width of the left part, blanks included. Help text begins right after it, and continuation lines
// are indented two columns more.
constexpr std::size_t HelpColumn = 24;

// Lists the rows whose command set is exactly the one asked for, in table order. With ForSplit,
// --size appears but --yes does not, though split takes both: --yes is stored under ForAll and has
// its place in that section.
std::string OptionLines(unsigned commands) {
    std::string text;
    for (const OptionSpec& o : Options) {
        if (o.commands != commands) continue;
        // Six blanks stand in for "  -b, ", so long names line up whether or not there is a short
        // letter.
        std::string left = o.id < 256 ? std::string("  -") + static_cast<char>(o.id) + ", "
                                      : std::string("      ");
        left += std::string("--") + o.name;
        if (o.value) left += std::string("=") + o.value;
        // A long name puts its help on the line below, as GNU tools do.
        if (left.size() + 2 > HelpColumn) text += left + "\n", left.clear();
        // Pads to the help column. After the line break above, left is empty, so this makes a row
        // of 24 blanks: "  -t, --target-directory=FOLDER" is 31 characters and takes that way, "
        // -b, --size=SIZE" is 17 and stays on one line with its help.
        left.resize(HelpColumn, ' ');
        std::string help = o.help;
        // Each newline grows into a newline and 26 blanks, 27 characters, and the search goes on
        // just behind them. Without that step it would find the newline it has just put in and
        // never end.
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at))
            help.replace(at, 1, "\n" + std::string(HelpColumn + 2, ' ')), at += HelpColumn + 3;
        text += left + help + "\n";
    }
    return text;
}

// Carries the first fault found back to the caller. The request inside keeps its default values,
// even when options had been read before the fault, so kind must be looked at first.
Parsed Usage(std::string reason) {
    Parsed parsed;
    parsed.kind = Parsed::Kind::UsageError;
    parsed.error = std::move(reason);
    return parsed;
}

// For outcomes that need no request, help and version; whatever was parsed so far is dropped.
Parsed Only(Parsed::Kind kind) {
    Parsed parsed;
    parsed.kind = kind;
    return parsed;
}

// Anything by that name, a link to nothing included.
bool Exists(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as existing. The
    // error_code form turns a failed lookup into an answer instead of an exception.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Unlike Exists this follows links: a link to a folder is a folder. A missing path or a failed
// lookup gives false.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// "/TSET" and the like: a slash and letters only, naming nothing on the disk.
bool LooksLikeSwitch(const std::string& word) {
    // A lone "/" is the root folder, not a switch. In the loop below, a second slash, a digit or a
    // dot is enough to make the word a path, so /home/x and /data/ pass as operands.
    if (word.size() < 2 || word[0] != '/') return false;
    for (std::size_t i = 1; i < word.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(word[i]))) return false;
    // The disk is asked last, and it decides for the word: /tmp is an operand where that folder
    // exists, while /TSET with nothing by that name is reported as a switch.
    return !Exists(word);
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A whole decimal number, nothing else.
std::optional<std::uint64_t> WholeNumber(const std::string& text) {
    // Nineteen digits are at most 10^19 - 1, which is below 2^64, so stoull cannot throw for
    // range. The digit test also refuses "-1", "+5" and " 5", which stoull alone would accept.
    // Leading zeros are allowed: "007" is 7.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// The folder part of a path, "." when it has none; "/" stays "/".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash in first place needs its own case, as substr(0, 0) would give an empty path instead
    // of the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unknown option as getopt_long met it, in the words GNU tools use.
std::string OptionError(int result, char* const* argv) {
    const std::string given = argv[optind - 1];
    const bool isLong = given.compare(0, 2, "--") == 0;
    const std::string longName = given.substr(0, given.find('='));
    // getopt_long returns ':' for a missing argument because the short option string begins with a
    // colon; otherwise it would be '?' as for an unknown option.
    if (result == ':')
        return isLong ? "option " + Quoted(longName) + " requires an argument"
                      : "option requires an argument -- '" + std::string(1, char(optopt)) + "'";
    // For long options optopt tells two faults apart: --quiet=1 is a known name and leaves its id
    // there, an unknown name leaves 0.
    if (isLong)
        return optopt != 0 ? "option " + Quoted(longName) + " doesn't allow an argument"
                           : "unrecognized option " + Quoted(longName);
    return "invalid option -- '" + std::string(1, char(optopt)) + "'";
}

// Parses one command in three steps: build getopt tables from the rows that command takes, collect
// the options into the request and some locals, then check operands and combinations. The checks
// wait for the end of the loop because options may come in any order. Here argv[0] is the command
// word, which getopt skips as it would a program name.
Parsed CommandForm(Command command, int argc, char** argv) {
    const unsigned mask = command == Command::Split    ? ForSplit
                          : command == Command::Merge  ? ForMerge
                          : command == Command::Repair ? ForRepair
                                                       : ForVerify;
    // An option of another command never enters these tables, so verify -b 5 is refused by getopt
    // itself as an unknown option.
    std::vector<option> longs;
    std::string shorts = ":";
    for (const OptionSpec& o : Options) {
        if (!(o.commands & mask)) continue;
        // With a null flag getopt_long returns the id, so -b and --size arrive at the same case
        // below.
        longs.push_back({o.name, o.value ? required_argument : no_argument, nullptr, o.id});
        if (o.id < 256) shorts += std::string(1, char(o.id)) + (o.value ? ":" : "");
    }
    // getopt_long finds the end of the table by this all-zero entry.
    longs.push_back({nullptr, 0, nullptr, 0});

    Parsed parsed;
    parsed.kind = Parsed::Kind::Run;
    Request& r = parsed.request;
    r.command = command;
    // The text and the fact that an option was given are kept apart, so that an empty argument
    // such as --name= can be refused rather than taken for a missing option. A repeated option
    // overwrites the earlier text: the last one counts.
    std::string size, output, setName, digits, number, targetFolder;
    bool sizeGiven = false, floppy = false, nameGiven = false, digitsGiven = false,
         numberGiven = false, targetGiven = false;
    optind = 0; // a fresh scan, also for a second parse in one process
    // Keeps getopt from printing its own messages; OptionError words them and the caller gets them
    // as a usage error.
    opterr = 0;
    for (;;) {
        const int c = ::getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        switch (c) {
        case 'b':
            size = optarg, sizeGiven = true;
            break;
        case 'o':
            output = optarg;
            break;
        case 't':
            targetFolder = optarg, targetGiven = true;
            break;
        case 'c':
            r.job.checksums = true;
            break;
        case OptFloppy:
            floppy = true;
            break;
        case OptMove:
            r.job.removeInputs = true;
            break;
        case OptResume:
            r.job.resume = true;
            break;
        case OptName:
            setName = optarg, nameGiven = true;
            break;
        case OptDigits:
            digits = optarg, digitsGiven = true;
            break;
        case OptNumber:
            number = optarg, numberGiven = true;
            break;
        case OptRecovery:
            // The argument is checked on the spot, and both the number and whether it is a
            // percentage go straight into the job.
            if (!ReadRecoveryCount(optarg, r.job.recoverySlices, r.job.recoveryPercent))
                return Usage("invalid recovery count " + Quoted(optarg) +
                             ": 1 to 65535 slices, or 1% to 100%");
            // Recovery data implies the checksum files. No option clears this flag, so the order
            // of -c and --recovery does not matter.
            r.job.checksums = true;
            break;
        case 'y':
            r.yes = true;
            break;
        case 'f':
            r.existing = ExistingFiles::Replace;
            break; // the last of -f and -n counts
        case 'n':
            r.existing = ExistingFiles::Keep;
            break;
        case 'q':
            r.quiet = true;
            break;
        case OptJson:
            r.json = true;
            break;
        case 'h':
            // Returns at once, so nothing after -h is looked at: split -h --bogus shows the help,
            // while split --bogus -h is a usage error.
            return Only(Parsed::Kind::Help);
        case 'V':
            return Only(Parsed::Kind::Version);
        default:
            return Usage(OptionError(c, argv));
        }
    }
    // --yes alone must not overwrite files, so an undecided request becomes Keep. Doing this after
    // the loop makes -y -f and -f -y mean the same: Replace.
    if (r.yes && r.existing == ExistingFiles::Ask) r.existing = ExistingFiles::Keep;
    if (r.json && floppy) return Usage("--json reports sets in a folder, not --floppy");
    // Standard output can hold either the joined bytes or the JSON object; mixed, neither could be
    // read back.
    if (r.json && output == StandardStreamName)
        return Usage("--json writes standard output, which -o - holds");
    // getopt_long has moved the options to the front of argv, so what is left from optind on is
    // the operands in their given order, also when options stood between them.
    std::vector<std::string> operands(argv + optind, argv + argc);
    // Catches switches of the other form: in split big.zip /MOVE the second word would otherwise
    // be taken for the target folder.
    for (const std::string& word : operands)
        if (LooksLikeSwitch(word)) return Usage("unknown switch " + Quoted(word));

    if (command == Command::Split) {
        if (operands.empty()) return Usage("missing file operand");
        // With -t every operand is a file to split and the folder comes from the option; without
        // it there are at most two operands, FILE and FOLDER.
        if (targetGiven) {
            if (targetFolder.empty()) return Usage("invalid folder '' for -t");
            for (const std::string& file : operands)
                if (file == StandardStreamName)
                    return Usage("-t splits files; standard input is split without it");
            if (floppy) return Usage("--floppy splits one FILE, not -t FOLDER FILE...");
            r.files = operands;
        } else if (operands.size() > 2) {
            return Usage("extra operand " + Quoted(operands[2]));
        }
        // With -t the job describes just the first file here; the whole list is in files.
        r.job.source = operands[0];
        r.job.folder = targetGiven ? targetFolder : operands.size() == 2 ? operands[1] : ".";
        r.name = operands[0];
        if (digitsGiven) {
            const std::optional<std::uint64_t> n = WholeNumber(digits);
            // The range is checked before the value is narrowed to int, and the empty optional is
            // tested first so that it is never read.
            if (!n || *n < 1 || *n > 20) return Usage("invalid number of digits " + Quoted(digits));
            r.job.digits = static_cast<int>(*n);
        }
        if (operands[0] == StandardStreamName) {
            if (!nameGiven) return Usage("with FILE -, the set's name is needed: --name NAME");
            if (r.job.removeInputs) return Usage("--move cannot remove standard input");
            if (numberGiven) return Usage("--number needs the length of FILE, not of a stream");
            if (r.job.resume) return Usage("--resume cannot go on with a stream");
            // streamIn records that the operand was standard input and stays true, even where
            // standardStream is cleared below because the input turns out to be a regular file.
            r.streamIn = true;
            r.job.standardStream = true;
        }
        if (nameGiven) {
            if (!r.streamIn) return Usage("--name is only for FILE -");
            // The name must be a single path component: with a slash the fragments would leave the
            // chosen folder, and "." and ".." name folders.
            if (setName.empty() || setName == "." || setName == ".." ||
                setName.find('/') != std::string::npos)
                return Usage("invalid set name " + Quoted(setName));
            // The operand "-" says nothing about what the fragments are called, so the given name
            // takes its place in the job and in the request.
            r.job.fragmentBase = setName;
            r.fragmentBase = setName;
            r.name = setName;
            r.setFolder = r.job.folder;
            r.setName = setName;
            // A redirected file is split as that file: same fragments, count and records.
            if (platform::IsRegularFile(platform::StandardStream(0))) {
                // From here the job has a path to open and a length to ask for. The source no
                // longer equals StandardStreamName, and the recovery check further down relies on
                // that to let redirected files through.
                r.job.source = "/dev/stdin";
                r.job.standardStream = false;
            }
        }
        // A count replaces the size, so this branch sets fragmentSize itself and returns before
        // the size checks. It comes after the stream checks, as a length is needed that a stream
        // does not have.
        if (numberGiven) {
            if (sizeGiven || floppy) return Usage("--number excludes --size and --floppy");
            const std::optional<std::uint64_t> count = WholeNumber(number);
            if (!count || *count == 0)
                return Usage("invalid number of fragments " + Quoted(number));
            // The count stays in the request beside the size worked out from it, so SizeByCount
            // can be run again when the source changes.
            r.fragmentCount = *count;
            SizeByCount(r);
            return parsed;
        }
        if (sizeGiven) {
            const SizeArgument parsedSize = ParseSizeArgument(size);
            if (!parsedSize.ok) return Usage(parsedSize.error);
            // A size that means floppy has the same effect as --floppy, and giving both is
            // accepted. A real size together with --floppy is a contradiction and is refused.
            if (parsedSize.floppy)
                floppy = true;
            else if (floppy)
                return Usage("--size and --floppy exclude each other");
            // From KiB to bytes: 25M is 25600 KiB, and shifted by 10 that is 26214400 bytes.
            r.job.fragmentSize = parsedSize.kib << 10;
            r.note = parsedSize.note;
        }
        if (!sizeGiven && !floppy) return Usage("missing fragment size: -b SIZE or --floppy");
        // Across disks the recovery data is computed from the source again once the last
        // fragment is saved, which a pipe cannot give; in a folder it comes from the fragments.
        if (floppy && r.streamIn && r.job.source == StandardStreamName && r.job.recoverySlices)
            return Usage("--recovery across disks needs FILE, or standard input redirected from "
                         "a file, not a pipe");
        r.job.removableDisks = floppy;
        // Across disks there is no fixed fragment size; this clears whatever -b may have left
        // there.
        if (floppy) r.job.fragmentSize = 0;
        return parsed;
    }

    if (nameGiven || digitsGiven || numberGiven)
        return Usage(std::string(nameGiven     ? "--name"
                                 : digitsGiven ? "--digits"
                                               : "--number") +
                     " is only for split");
    if (operands.empty()) return Usage("missing operand FOLDER/NAME");
    if (operands.size() > 1) return Usage("extra operand " + Quoted(operands[1]));
    const std::string& operand = operands[0];
    // The operand may name one fragment or the checksum file instead of the set. From here on
    // set.name is the set's name, while the folder is still taken from the operand.
    const NamedSet set = SetNamedBy(operand);
    const std::string& name = set.name;
    if (name.empty() || name == "." || name == "..")
        return Usage("the fragments' name is missing in " + Quoted(operand) + ": FOLDER/NAME");
    // Without -o the target is the bare name, which means the current folder and not the one that
    // holds the fragments. Verify and repair do not take -o, so for them this bare name is what
    // ends up in job.source.
    std::string target = name;
    if (output == StandardStreamName) {
        if (r.job.removeInputs) return Usage("--move cannot be used with -o -");
        if (floppy) return Usage("--floppy cannot be used with -o -");
        if (r.job.resume) return Usage("--resume cannot be used with -o -");
        r.streamOut = true;
        r.job.standardStream = true;
        r.setFolder = FolderOf(operand);
        r.setName = name;
        // The target no longer carries the set's name, so it is kept in setName and fragmentBase,
        // and the folder in setFolder.
        target = StandardStreamName;
        r.fragmentBase = name;
    } else if (!output.empty()) {
        // An existing folder receives the file under the set's own name: for a set big.zip, -o out
        // gives out/big.zip if out is a folder, and a file called out if it is not.
        target = IsFolder(output) ? output + "/" + name : output;
    }
    // Needed where the target's name does not give the set's name: -o joined.bin for the set
    // big.zip sets it, -o out/big.zip leaves it unset.
    if (!r.streamOut && LastComponent(target) != name) r.fragmentBase = name;
    // How the fragments are numbered was worked out from the operand, and goes along so that the
    // job looks for the same names.
    r.job.fragmentWidth = set.fragmentWidth;
    r.job.exactWidth = set.exactWidth;
    (command == Command::Merge ? r.job.target : r.job.source) = target;
    r.job.folder = FolderOf(operand);
    r.job.removableDisks = floppy;
    r.name = r.streamOut ? name : target;
    return parsed;
}

// The switch has no default, so a compiler can warn about a command added later and not handled.
// Repair leaves by the return at the end, which also gives every path a value.
JobKind KindOf(Command command) {
    switch (command) {
    case Command::Split:
        return JobKind::Split;
    case Command::Merge:
        return JobKind::Merge;
    case Command::Verify:
        return JobKind::Verify;
    case Command::Repair:
        break;
    }
    return JobKind::Repair;
}

// Reads the positional form FILE FOLDER SIZE /SWITCH... in three passes: the few dash options
// here, the switches by ReadCommandLine over the same argv, and the values by ReadDialog as if
// they stood in the window's boxes.
Parsed SwitchForm(int argc, char** argv) {
    Parsed parsed;
    parsed.kind = Parsed::Kind::Run;
    Request& r = parsed.request;
    r.switchForm = true;
    // Options are looked for where the switches are, from the fourth argument on.
    for (int i = 4; i < argc; ++i) {
        const std::string word = argv[i];
        // Words without a dash are left for ReadCommandLine. Options are compared as whole words,
        // so a cluster such as -yq is refused here, though the command form takes it.
        if (word.size() < 2 || word[0] != '-') continue;
        if (word == "-y" || word == "--yes")
            r.yes = true;
        else if (word == "-f" || word == "--force")
            r.existing = ExistingFiles::Replace;
        else if (word == "-n" || word == "--no-clobber")
            r.existing = ExistingFiles::Keep;
        else if (word == "-q" || word == "--quiet")
            r.quiet = true;
        else
            return Usage("unrecognized option " + Quoted(word));
    }
    if (r.yes && r.existing == ExistingFiles::Ask) r.existing = ExistingFiles::Keep;

    // /QUIT changes nothing here: the terminal front end ends with its job anyway.
    const CommandLine line = ReadCommandLine(argc, argv);
    // A misspelt switch is reported before a missing one, since /SPILT would otherwise only show
    // up as no job being named.
    if (!line.badSwitch.empty()) return Usage("unknown switch " + Quoted(line.badSwitch));
    // With no job named, a slash word from the fourth argument on shows that this form was meant,
    // and the message names the switches. Otherwise the first word is taken for a mistyped
    // command: splt big.zip gives unknown command 'splt'.
    if (line.autoStart == AutoStart::None) {
        for (int i = 4; i < argc; ++i)
            if (argv[i][0] == '/') return Usage("missing switch /SPLIT, /MERGE or /VERIFY");
        return Usage(argc < 2 ? "missing command: split, merge or verify"
                              : "unknown command " + Quoted(argv[1]));
    }
    r.command = line.autoStart == AutoStart::Split   ? Command::Split
                : line.autoStart == AutoStart::Merge ? Command::Merge
                                                     : Command::Verify;
    // This form's values are the window's boxes, read as the window reads them.
    DialogFields fields;
    fields.fileText = line.file;
    fields.folderText = line.folder;
    fields.sizeText = SizeTextFromCommandLine(line);
    fields.removeSource = line.remove;
    // The same rule as in the command form: recovery implies checksums.
    fields.calculateChecksums = line.checksums || line.recovery > 0;
    fields.resume = line.resume;
    fields.recoverySlices = line.recovery;
    fields.recoveryPercent = line.recoveryPercent;
    DialogReading reading = ReadDialog(fields, KindOf(r.command));
    r.job = std::move(reading.description);
    // Values that ReadDialog refuses do not make a usage error here. The kind stays Run, and the
    // caller finds the reason in refusal.
    r.refusal = std::move(reading.refusal);
    r.name = line.file;
    // This form keeps the window's reading of the size: leading digits, in KB.
    const std::string size = argc > 3 ? argv[3] : "";
    // The note is for a size with more than digits and blanks in it: "25M" is read as 25 KB, a
    // thousandth of what the command form makes of it. A size read as 0 gets no note.
    if (r.command == Command::Split && line.sizeKB != 0 &&
        size.find_first_not_of("0123456789 \t") != std::string::npos)
        r.note = "note: this form reads " + Quoted(size) + " as " + std::to_string(line.sizeKB) +
                 " KB; units are read by: ravelin-cli split -b " + size + " FILE FOLDER";
    return parsed;
}

} // namespace

// The first word decides. An exact command name goes to CommandForm, with argv moved up by one so
// that the command stands where getopt expects the program name. The rest is the switch form, so a
// file called split must be written there as ./split.
Parsed ParseArguments(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "split") return CommandForm(Command::Split, argc - 1, argv + 1);
    if (first == "merge") return CommandForm(Command::Merge, argc - 1, argv + 1);
    if (first == "verify") return CommandForm(Command::Verify, argc - 1, argv + 1);
    if (first == "repair") return CommandForm(Command::Repair, argc - 1, argv + 1);
    // The long names are accepted anywhere in the switch form, the short ones below just as the
    // first word. Commands have returned by now and deal with their own --help.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help") return Only(Parsed::Kind::Help);
        if (word == "--version") return Only(Parsed::Kind::Version);
    }
    if (first == "-h") return Only(Parsed::Kind::Help);
    if (first == "-V") return Only(Parsed::Kind::Version);
    // A first word with a dash is neither a command nor help, so it is named as a bad option
    // instead of being read as FILE. A lone "-" is let through to SwitchForm.
    if (first.size() > 1 && first[0] == '-')
        return Usage(first[1] == '-' ? "unrecognized option " + Quoted(first)
                                     : "invalid option -- '" + first.substr(1, 1) + "'");
    return SwitchForm(argc, argv);
}

// Needs a source and a count above zero, which CommandForm has checked. For 10000 bytes in 3
// fragments, 3 KiB each would hold just 9216 bytes, so the size is 4 KiB: two fragments of 4096
// bytes and a last one of 1808.
void SizeByCount(Request& request) {
    std::error_code error;
    std::uint64_t length = std::filesystem::file_size(request.job.source, error);
    // An unreadable source is not reported here. It counts as empty, and the lower bound of 1 KiB
    // below keeps the size from becoming 0, the value that goes with removable disks.
    if (error) length = 0;
    request.job.fragmentSize =
        std::max<std::uint64_t>(1, EqualPartKiB(length, request.fragmentCount)) << 10;
}

// Puts the option lists between hand-written prose. The lists follow the table by themselves; the
// prose on sizes, switches, questions and exit statuses does not, and must be changed together
// with the behaviour it describes. Repair has no list of its own, as the options it takes are
// those under "Every command".
std::string HelpText() {
    return "Usage: ravelin-cli split [OPTION]... FILE [FOLDER]\n"
           "  or:  ravelin-cli split [OPTION]... -t FOLDER FILE...\n"
           "  or:  ravelin-cli merge [OPTION]... FOLDER/NAME\n"
           "  or:  ravelin-cli verify [OPTION]... FOLDER/NAME\n"
           "  or:  ravelin-cli repair [OPTION]... FOLDER/NAME\n"
           "  or:  ravelin-cli FILE FOLDER SIZE /SWITCH...\n"
           "Cut FILE into numbered fragments FILE.01, FILE.02, ... in FOLDER (the current\n"
           "folder by default), or join the fragments FOLDER/NAME.01, ... back into NAME,\n"
           "or check them without joining them. FOLDER/NAME may also name one fragment,\n"
           "such as frag/big.zip.01, or the set's checksum file or SHA-256 manifest; sets\n"
           "coreutils split made (NAME.aa, NAME.ab, ... or NAME.00, ...) are joined too.\n"
           "FILE - splits standard input, and merge -o - writes standard output; with -c\n"
           "the output stops before a damaged fragment, with exit status 1.\n"
           "\n"
           "Split:\n" +
           OptionLines(ForSplit) +
           "\n"
           "Merge:\n" +
           OptionLines(ForMerge) +
           "\n"
           "Verify:\n"
           "  Reads every fragment once, writes nothing, and names each fragment that is\n"
           "  missing, extra, of the wrong size, or whose checksum pair (NAME.tal) or\n"
           "  SHA-256 (NAME.sha256) differs. Status 0 only for a complete, intact set.\n" +
           OptionLines(ForVerify) +
           "  With recovery files (NAME.par2, from split --recovery or par2 create) it\n"
           "  also says which fragments are missing or damaged and whether they can be\n"
           "  rebuilt.\n"
           "\n"
           "Repair:\n"
           "  Rebuilds the missing and damaged fragments in place from NAME.par2 and\n"
           "  NAME.volXX+YY.par2; a damaged fragment NAME.N is kept as NAME.damaged.N.\n"
           "  Nothing is changed when more is lost than the recovery data covers.\n"
           "\n"
           "Split and merge:\n" +
           OptionLines(ForWriters) +
           "\n"
           "Every command:\n" +
           OptionLines(ForAll) +
           "\n"
           "SIZE is a whole number of bytes with an optional unit: K, M, G, T (powers of\n"
           "1024) or KB, MB, GB (powers of 1000). Fragments hold whole KiB: a SIZE that\n"
           "is not a multiple of 1024 bytes is rounded down to one, with a note. Named\n"
           "sizes: fat32 is 4 GiB - 1 KiB, the largest file FAT32 holds; cd 700 MiB,\n"
           "dvd 4480 MiB and bd 23040 MiB fill a disc and leave room for its file\n"
           "system; floppy is --floppy.\n"
           "\n"
           "The switch form, FILE FOLDER SIZE /SWITCH..., reads SIZE as the window's\n"
           "size box does (leading digits, in KB) or FLOPPY, and takes the switches\n"
           "/SPLIT, /MERGE, /VERIFY, /TEST (checksums), /RECOVERY:K (as --recovery), /MOVE\n"
           "and /QUIT (changes nothing here), in any letter case; -y, -f, -n and -q may\n"
           "follow them.\n"
           "\n"
           "Questions are asked on standard error and answered with a line of standard\n"
           "input naming a button: a beginning of its name is enough where it begins no\n"
           "other (r is Retry, but at Replace/Resume/Cancel it is refused and the question\n"
           "asked again: type rep or res), an empty line takes the default, y and n the\n"
           "button that goes on or gives up; at the end of input a question gives up. A\n"
           "message with only OK is shown and not waited for. When standard error is no\n"
           "terminal (a log, cron's mail), each message is one line\n"
           "'ravelin-cli: NAME: reason' in place of its box, a question's buttons on the\n"
           "line after it. Ctrl+C asks whether to stop the job; a second Ctrl+C stops it\n"
           "at once.\n"
           "\n"
           "Exit status:\n"
           " 0  if the job ran to its end (a verify: the set is complete and intact),\n"
           " 1  if it failed, was refused or was stopped, a check found a fault, or a\n"
           "    merge stopped at a missing fragment while later ones are there (with\n"
           "    -t: if any FILE failed),\n"
           " 2  if the command line was wrong,\n"
           " 3  if there was nothing to do: FILE is no larger than one fragment (with\n"
           "    -t: no FILE is),\n"
           " 129, 130, 143  if ended by SIGHUP, SIGINT or SIGTERM.\n"
           "\n"
           "Examples:\n"
           "  ravelin-cli split -b 17M video.mp4 mail     fragments that mail can carry\n"
           "  ravelin-cli split -c -b fat32 disk.img /media/stick\n"
           "  ravelin-cli verify /media/stick/disk.img.1\n"
           "  ravelin-cli merge -c /media/stick/disk.img.1\n"
           "  tar c photos | ravelin-cli split -c -b 25M --name photos.tar - backup\n"
           "  ravelin-cli merge -c -o - backup/photos.tar | tar x    (with set -o pipefail)\n"
           "  ravelin-cli split --digits 3 -b 100M archive.7z vol    7-Zip's archive.7z.001\n"
           "\n"
           "Full documentation: man ravelin-cli\n";
}

std::string VersionText() {
    // Starting from a std::string makes every + that follows a string concatenation.
    return std::string("ravelin-cli ") + ProgramVersion() +
           "\nLicense GPL-3.0-or-later: GNU GPL version 3 or later "
           "<https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Counterpart of FolderOf, by text alone: "a/b" gives "b", a path without a slash comes back
// whole, and one that ends in a slash gives an empty string.
std::string LastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace ravelin::cli
