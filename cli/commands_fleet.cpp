// fleet: one qz command on every printer of an inventory (or those chosen), in parallel, with a
// line per printer, a summary, and JSON or CSV for scripts.
#include "commands.h"

#include "exit_codes.h"
#include "fleet_report.h"
#include "fleet_runner.h"
#include "inventory.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace qzcli {
namespace {

// The values here hold when an option is absent. The help texts in describeFleet repeat three of
// them as defaults, so change both together.
struct FleetOptions {
    std::string inventory;
    std::vector<std::string> only, tags;
    int parallel = 32;
    int retries = 0;
    int maxTimeSeconds = 300;
    bool json = false, csv = false;
};

// The fleet's own options; every other word after the inventory belongs to the command.
const std::set<std::string> kValueOptions{"--only", "--tag", "--parallel", "--retries", "--max-time"};
// Matched as whole words, while the value options are looked up by the part before an equals sign.
const std::set<std::string> kFlagOptions{"--json", "--csv", "-h", "--help"};
const std::set<std::string> kCommands{"status", "logo", "test-page", "send", "drawer", "cut"};

// Does nothing but request the cancel; runFleetCommand turns that into kExitCancelled after the
// run has returned and the report is printed.
void onFleetSignal(int) {
    cancelFleet();
}

// Binds the options to the fields of o, which must outlive the parse. An option added here must
// also go into kValueOptions or kFlagOptions, or splitWords hands it to the command instead.
void describeFleet(CLI::App &app, FleetOptions &o) {
    app.description("qz fleet INVENTORY COMMAND ...: run COMMAND (status, logo define, logo print, test-page, "
                 "send, drawer, cut, with its own options but no --port) on every printer of INVENTORY "
                 "in parallel. INVENTORY: one printer a line, NAME PORT [key=value ...] (tags=a,b; "
                 "baud=N for serial ports), # comments; or CSV with a header naming name and port.");
    app.add_option("INVENTORY", o.inventory, "the inventory file")->required();
    app.add_option("--only", o.only, "only these printers (NAME,NAME...)")->delimiter(',');
    app.add_option("--tag", o.tags, "only printers with this tag (given again: any of them)");
    app.add_option("--parallel", o.parallel, "printers at once (default 32)")->check(CLI::Range(1, 1024));
    app.add_option("--retries", o.retries, "more attempts after a port failure or no answer (default 0)")
        ->check(CLI::Range(0, 10));
    app.add_option("--max-time", o.maxTimeSeconds,
                   "seconds one printer's command may take before it is stopped (default 300)")
        ->check(CLI::Range(1, 86400));
    auto *json = app.add_flag("--json", o.json, "print the report as one JSON object");
    app.add_flag("--csv", o.csv, "print the report as CSV")->excludes(json);
    app.footer("Exit codes: 0 every printer succeeded, 9 some failed (each printer's own code is in the "
               "report, as qz defines them), 2 bad command line, 3 bad inventory or input file, "
               "130 cancelled with Ctrl-C.");
}

// Splits the words after "fleet" into the fleet's own and the command's.
void splitWords(const std::vector<std::string> &words, std::vector<std::string> &fleet,
                std::vector<std::string> &command) {
    // The first word without a leading dash that is not an option's value is the inventory. For
    // example, "--tag a shop.txt status -t 500 --json" splits into "--tag a shop.txt --json" for
    // the fleet and "status -t 500" for the command.
    bool haveInventory = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        // Without an equals sign, find gives npos and the name is the whole word.
        const std::string name = w.substr(0, w.find('='));
        if (kValueOptions.count(name)) {
            fleet.push_back(w);
            // "--only=a" carries its value, so its name differs from the word and nothing more is
            // taken. "--only a" takes the next word too, even one that begins with a dash.
            if (name == w && i + 1 < words.size())
                fleet.push_back(words[++i]);
        } else if (kFlagOptions.count(w)) {
            fleet.push_back(w);
        } else if (!haveInventory && (w.empty() || w[0] != '-')) {
            fleet.push_back(w);
            haveInventory = true;
        } else {
            command.push_back(w);
        }
    }
}

// Catches the separate, equals and glued spellings, such as "-p X", "--port=X" and "-pX". The test
// of the second character keeps the glued form to the short options.
bool namesPort(const std::string &w) {
    for (const char *o : {"-p", "--port", "-b", "--baud"})
        if (w == o || w.rfind(std::string(o) + "=", 0) == 0 || (o[1] != '-' && w.rfind(o, 0) == 0 && w.size() > 2))
            return true;
    return false;
}

// The command's words checked: a known command, no port of its own, and what must be read once
// before any printer is touched. Returns 0 or an exit code (the reason printed).
int checkCommand(std::vector<std::string> &command, const CommandLine &qz) {
    if (command.empty() || !kCommands.count(command[0]))
        return fail(kExitUsage, "fleet: name a command: status, logo define, logo print, test-page, send, drawer "
                                "or cut" +
                                    (command.empty() ? std::string() : " (not \"" + command[0] + "\")"));
    // Guarantees that a logo command has a second word, which the define step below and
    // runFleetCommand read without checking the size again.
    if (command[0] == "logo" && (command.size() < 2 || (command[1] != "define" && command[1] != "print")))
        return fail(kExitUsage, "fleet: logo define or logo print");
    if (std::any_of(command.begin(), command.end(), namesPort))
        return fail(kExitUsage, "fleet: the inventory gives each printer's port; leave out --port and --baud");
    // The probe is a copy with a placeholder port, since the real ports come from the inventory.
    // It is only parsed, so a mistake in the command's own options is reported once and not by
    // each printer.
    std::vector<std::string> probe = command;
    probe.insert(probe.end(), {"--port", "127.0.0.1"});
    if (const int rc = qz(probe, true))
        return rc;
    if (command[0] == "send") {
        const auto file = std::find_if(command.begin() + 1, command.end(),
                                       [](const std::string &w) { return w.empty() || w[0] != '-'; });
        struct stat st {};
        if (file != command.end() && *file == "-")
            return fail(kExitUsage, "fleet send: standard input can be read once, not once per printer; "
                                    "give a file");
        if (file != command.end() && (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                                      ::access(file->c_str(), R_OK) != 0))
            return fail(kExitBadInput, *file + ": not a readable file");
    }
    if (command[0] == "logo" && command[1] == "define") {
        // Every picture converted once here: a bad one is named before any printer is touched,
        // and --preview is written once, not by every printer.
        std::vector<std::string> dry = command;
        dry.insert(dry.end(), {"--dry-run", "-q"});
        if (const int rc = qz(dry, false))
            return rc;
        // The caller's command is changed in place, so the printers' jobs are built without the
        // preview. Both spellings are removed, and erase already returns the following word, so
        // the iterator moves on only when nothing was erased.
        for (auto it = command.begin(); it != command.end();) {
            if (*it == "--preview" && it + 1 != command.end())
                it = command.erase(it, it + 2);
            else if (it->rfind("--preview=", 0) == 0)
                it = command.erase(it);
            else
                ++it;
        }
    }
    return kExitOk;
}

// A progress bar redrawn in place on standard error. Whoever prints a result line must call clear
// first and redraw afterwards, or the text lands on the same terminal row as the bar.
class ProgressLine {
public:
    explicit ProgressLine(bool on) : m_on(on) {}
    // Returns to the start of the row and erases to its end. The last counts are kept for redraw.
    void clear() {
        if (m_on && m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
    }
    void draw(std::size_t done, std::size_t total, std::size_t failed) {
        if (!m_on)
            return;
        m_done = done, m_total = total, m_failed = failed;
        constexpr int kWidth = 30;
        // Multiplies before dividing, so 7 of 20 gives 210 / 20 = 10 filled cells and 20 dots. A
        // total of zero shows a full bar and avoids dividing by zero.
        const int filled = total ? static_cast<int>(kWidth * done / total) : kWidth;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu done, %zu failed\033[K", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), done, total, failed);
        std::fflush(stderr);
        m_drawn = true;
    }
    void redraw() { draw(m_done, m_total, m_failed); }

private:
    bool m_on;
    bool m_drawn = false;
    std::size_t m_done = 0, m_total = 0, m_failed = 0;
};

} // namespace

// Decides between the two ways of running status: with a list, runFleetCommand sweeps from this
// process; with nothing, it calls runFleet. The targets are pushed in the order of the printers,
// one for each.
std::optional<std::vector<SweepTarget>> sweepTargets(const std::vector<std::string> &command,
                                                     const std::vector<InventoryPrinter> &printers,
                                                     const FleetRunOptions &run, int &timeoutMs) {
    if (command.empty() || command[0] != "status")
        return std::nullopt;
    timeoutMs = 1000; // qz status's default
    for (std::size_t i = 1; i < command.size(); ++i) {
        const std::string &w = command[i];
        std::string value;
        // Takes "-t 500", "--timeout=500" and "-t500". Any other word, such as --json, leaves the
        // command to the child processes.
        if ((w == "-t" || w == "--timeout") && i + 1 < command.size())
            value = command[++i];
        else if (w.rfind("--timeout=", 0) == 0)
            value = w.substr(10);
        else if (w.rfind("-t", 0) == 0 && w.size() > 2)
            value = w.substr(2);
        else
            return std::nullopt;
        // Five digits at most keep stoi within int, and the digit test keeps it from throwing.
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt; // the parse has refused it already; let qz say so
        timeoutMs = std::stoi(value);
    }
    // The child path stops a printer at --max-time; a sweep finishes within this anyway.
    constexpr int kQuestions = 6, kConnectMs = 3000;
    // With the default time-out this is 3000 + 6 * 1000 = 9000 ms, well within the default 300
    // seconds. With --max-time 8 the limit is 8000 ms, so the sweep is not used.
    if (kConnectMs + kQuestions * static_cast<long long>(timeoutMs) > run.maxTimeMs)
        return std::nullopt;
    std::vector<SweepTarget> targets;
    for (const InventoryPrinter &p : printers) {
        // One printer that does not qualify sends the whole fleet down the child path; the two
        // ways are not mixed in a run.
        if (p.keys.count("baud"))
            return std::nullopt;
        std::string error;
        const auto t = resolvePort(p.port, std::nullopt, error);
        in_addr address{};
        if (!t || !t->tcp || t->ipv6 || ::inet_pton(AF_INET, t->name.c_str(), &address) != 1)
            return std::nullopt;
        // inet_pton writes network byte order, so the address is turned to host order here. For a
        // TCP target the baud field carries the port number.
        targets.push_back({ntohl(address.s_addr), t->baud});
    }
    return targets;
}

// exitCode is written only on failure, so callers must test the returned list and not the code.
std::optional<std::vector<InventoryPrinter>> chosenPrinters(const std::string &inventory,
                                                            const std::vector<std::string> &only,
                                                            const std::vector<std::string> &tags, int &exitCode) {
    std::string error;
    const auto all = readInventory(inventory, error);
    if (!all) {
        exitCode = fail(kExitBadInput, error);
        return std::nullopt;
    }
    auto printers = selectPrinters(*all, only, tags, error);
    if (!printers)
        exitCode = fail(kExitUsage, error);
    return printers;
}

// The job holds its own copies of the command and of qz, so it does not depend on the caller's
// variables. The command must not be empty, because its first word is read unchecked.
PrinterJob printerJob(const std::vector<std::string> &command, const CommandLine &qz) {
    return [command, qz](const InventoryPrinter &p) {
        if (command[0] == "status")
            setStatusObserver([](const StatusBytes &b) { std::fputs(statusRecord(b).c_str(), stdout); });
        // Nobody listening is known at once here; the library would keep retrying a refused
        // connection for seconds, as it does for a printer busy with another client.
        std::string error;
        // A port that cannot be resolved is not reported here; it goes on to qz, which gets the
        // same text through --port.
        const auto target = resolvePort(p.port, std::nullopt, error);
        if (target && target->tcp)
            if (const auto why = tcpRefusal(target->name, target->baud))
                return fail(kExitPortFailed, p.port + ": " + *why);
        // Each call extends a fresh copy, so one printer's port and baud rate do not reach the
        // next call.
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--port", p.port});
        if (const auto baud = p.keys.find("baud"); baud != p.keys.end())
            args.insert(args.end(), {"--baud", baud->second});
        return qz(args, false);
    };
}

// Splits and parses the words, checks the command, then reads the inventory, and only after all of
// these pass does it run anything on the printers. Each failure before the run returns its own
// exit code.
int runFleetCommand(const std::vector<std::string> &words, const CommandLine &qz) {
    FleetOptions o;
    std::vector<std::string> fleetWords, command;
    splitWords(words, fleetWords, command);
    CLI::App app{"", "qz fleet"};
    describeFleet(app, o);
    try {
        // CLI11 takes a vector of arguments last word first.
        std::vector<std::string> reversed(fleetWords.rbegin(), fleetWords.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp &e) {
        // CallForHelp derives from ParseError, so it must be caught first, or asking for help
        // would return the usage error code.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // CLI11 prints the reason here, but its own exit number is dropped for the one qz defines.
        app.exit(e);
        return kExitUsage;
    }
    if (const int rc = checkCommand(command, qz))
        return rc;
    int badChoice = 0;
    const auto printers = chosenPrinters(o.inventory, o.only, o.tags, badChoice);
    if (!printers)
        return badChoice;

    std::string commandName = command[0] == "logo" ? "logo " + command[1] : command[0];
    const PrinterJob job = printerJob(command, qz);

    FleetRunOptions run;
    run.parallel = o.parallel;
    run.retries = o.retries;
    // The option's upper limit of 86400 seconds gives 86,400,000 ms, which fits an int.
    run.maxTimeMs = o.maxTimeSeconds * 1000;
    std::size_t width = 0;
    for (const InventoryPrinter &p : *printers)
        width = std::max(width, p.name.size());
    // JSON and CSV reports own standard output, so the line per printer is left out for them.
    const bool lines = !o.json && !o.csv;
    // Descriptor 2 is standard error; when it is redirected to a file, no bar or control codes are
    // written.
    ProgressLine bar(::isatty(2) == 1);
    FleetObserver observer;
    // Standard output is flushed before the bar returns, because a line still in its buffer could
    // otherwise appear after the bar on the same row.
    observer.finished = [&](const FleetResult &r) {
        if (!lines)
            return;
        bar.clear();
        std::printf("%s\n", fleetLine(r, width).c_str());
        std::fflush(stdout);
        bar.redraw();
    };
    observer.progress = [&](std::size_t done, std::size_t total, std::size_t failed) {
        bar.draw(done, total, failed);
    };

    // The old cancel state is dropped before the handler is installed; resetting later could lose
    // a Ctrl-C that had just arrived.
    resetFleetCancel();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<FleetResult> results;
    {
        // The enclosing block ends this object's life with the run, before the report is printed.
        const SignalScope cancelOnSignals(onFleetSignal);
        int timeoutMs = 0;
        if (const auto targets = sweepTargets(command, *printers, run, timeoutMs))
            results = runFleetStatusSweep(*printers, *targets, timeoutMs, run, observer);
        else
            results = runFleet(*printers, job, run, observer);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bar.clear();

    if (o.json)
        std::fputs(fleetJson(commandName, results, seconds).c_str(), stdout);
    else if (o.csv)
        std::fputs(fleetCsv(results).c_str(), stdout);
    // The summary: after the lines on standard output, else on standard error beside the report.
    if (lines)
        std::printf("%s\n", fleetSummary(results, seconds).c_str());
    else
        std::fprintf(stderr, "qz fleet %s: %s\n", commandName.c_str(), fleetSummary(results, seconds).c_str());
    // Tested before the results, so a cancelled run returns its own code even if every result it
    // holds is a success.
    if (fleetCancelled())
        return kExitCancelled;
    const bool allOk = std::all_of(results.begin(), results.end(), [](const FleetResult &r) { return r.ok; });
    return allOk ? kExitOk : kExitSomeFailed;
}

} // namespace qzcli
