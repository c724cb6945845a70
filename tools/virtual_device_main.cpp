/*
 * Command-line front end that keeps one vdev::VirtualDevice serving on a pseudo-terminal until a
 * stop signal arrives. main turns the arguments into Options, and run builds the device from them,
 * gives it a link if asked, prints the terminal's path and then waits for signals. The device
 * answers requests on a thread of its own, so the main thread is free to act on it between
 * signals, changing its settings or power. Failures travel up as exceptions, and main alone turns
 * them into a message and an exit status.
 */
#include "link/PortNaming.h"
#include "tools/VirtualDevice.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <grp.h>
#include <limits.h>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] = R"(Usage: velris-virtual-device [options]

A Velris-M device on a pseudo-terminal, for trying the configurator without hardware.
It prints the terminal's path on the first line of its output, then answers setup requests
with its signature and settings report and stores every settings frame written to it, logging
each step to stderr, until it gets SIGINT or SIGTERM. SIGUSR1 switches its power off and on
(see --needs-power); SIGUSR2 puts another unit in its place, with the settings it had at
start, and powers it, as the next unit on a bench.

The configurator names ports by COM number: it counts the existing /dev/ttyS0, ttyS1, ...,
then /dev/ttyUSB0, ..., then /dev/ttyACM0, ..., in that order, past any missing index. While
it runs, a device keeps its number, also while it is away, so a device new to it gets the next
free number when the count's number is held. A /dev/pts path is not among them, so give the
device a name the configurator counts, e.g. as root (or with sudo):
    velris-virtual-device --link /dev/ttyUSB0
It prints which COM number that name gets from a configurator started now. A configurator
already running logs the new port with its number and, when its port is closed and nobody is
typing in the port box, puts that number in the box. The port box's list (right click, or
Alt+Down) shows every port present; its tooltip names the device a number stands for.

Run as root with --link, it hands the terminal to the user who ran sudo (SUDO_UID and
SUDO_GID), or else to group dialout, with mode 0660, so that a normal user's configurator
may open it; it then says who may.

Options:
  --link PATH              place a symbolic link to the terminal at PATH (removed on exit)
  --silent                 never answer a setup request
  --delay MS               wait MS milliseconds before answering
  --stray HEXBYTES         send these bytes in front of the signature, e.g. --stray "01 7f"
  --false-lead             send an extra lead byte 11 in front of the signature
  --pieces N               send the settings report in N pieces
  --piece-gap MS           pause between report pieces (default 100 with --pieces)
  --paced                  read and write about one byte per millisecond, as at 9600 bit/s
  --hang-up-after-signature
                           close the line right after sending the signature
  --needs-power            answer one setup request each time it is powered, as a real unit
                           does; it is powered at start, and again on SIGUSR1
                           (kill -USR1 PID), or as a new unit on SIGUSR2
  --help                   show this text
)";

// Keeps a wrong command line apart from a failure at run time: main answers this one with a hint
// at --help and status 2, others with status 1. As it derives from std::exception through
// runtime_error, its handler has to stand first.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Options
{
    vdev::Behaviour behaviour;
    // Empty means no link, and run then skips the hand-over and the removal too.
    std::string link;
    // Only noted while parsing, so a bad option elsewhere on the line still throws before the help
    // is shown.
    bool help = false;
};

long number(const std::string &option, const char *text, long max)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text catches text without digits, and *end catches a tail: "10ms" stops at the m and
    // is refused. Both 0 and max are accepted.
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > max)
        throw UsageError(option + " needs a whole number from 0 to " + std::to_string(max));
    return value;
}

// Collects the digits first and pairs them afterwards, so separators do not mark byte borders: "01
// 7f", "01:7f" and "017f" all give 0x01 0x7f, and "1 2" gives 0x12. No digits at all, or an odd
// count, throws.
std::vector<std::uint8_t> hexBytes(const std::string &text)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (const char c : text) {
        // The cast matters: isxdigit is undefined for a negative char other than EOF, which a
        // non-ASCII byte can be.
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ' ' && c != ',' && c != ':')
            throw UsageError("--stray takes hex bytes such as \"01 7f\", not \"" + text + "\"");
    }
    if (digits.empty() || digits.size() % 2 != 0)
        throw UsageError("--stray takes whole hex bytes such as \"01 7f\", not \"" + text + "\"");
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

Options parse(int argc, char **argv)
{
    Options options;
    // Held back until the loop ends, because the two options may come in either order and the gap
    // is valid only together with a piece count.
    std::optional<long> pieces;
    std::optional<long> pieceGap;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Captures i by reference, so fetching a value also moves the loop past it. Call it once
        // per option.
        const auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                throw UsageError(option + " needs a value");
            return argv[++i];
        };
        vdev::Behaviour &b = options.behaviour;
        if (option == "--help" || option == "-h")
            options.help = true;
        else if (option == "--link")
            options.link = value();
        else if (option == "--silent")
            b.silent = true;
        else if (option == "--delay")
            b.answerDelay = std::chrono::milliseconds(number(option, value(), 3600000));
        else if (option == "--stray")
            b.strayBytes = hexBytes(value());
        else if (option == "--false-lead")
            b.falseLeadByte = true;
        else if (option == "--pieces")
            pieces = number(option, value(), 52);
        else if (option == "--piece-gap")
            pieceGap = number(option, value(), 60000);
        else if (option == "--paced")
            b.pacedReading = b.pacedWriting = true;
        else if (option == "--hang-up-after-signature")
            b.hangUpAfterSignature = true;
        else if (option == "--needs-power")
            b.needsPower = true;
        else
            throw UsageError("unknown option " + option);
    }
    if (pieces) {
        // number() lets 0 through, which would divide by zero below.
        if (*pieces < 1)
            throw UsageError("--pieces needs a whole number from 1 to 52");
        // Rounds up, so the report never splits into more pieces than asked for. With 5, (52 + 5 -
        // 1) / 5 is 11, and 52 bytes go out as 11, 11, 11, 11 and 8; rounding down to 10 would
        // leave a sixth piece of 2.
        options.behaviour.reportPieceSize = (52 + *pieces - 1) / *pieces;
        options.behaviour.pieceGap = std::chrono::milliseconds(pieceGap.value_or(100));
    } else if (pieceGap) {
        throw UsageError("--piece-gap only goes with --pieces");
    }
    return options;
}

// The COM number a configurator started now gives the terminal, if it counts it at all.
std::optional<int> comNumberOf(const std::string &path)
{
    struct stat target
    {
    };
    // stat follows symbolic links, so a link passed as path yields the terminal behind it.
    if (stat(path.c_str(), &target) != 0)
        return std::nullopt;
    for (const seriallink::PortInfo &port : seriallink::PortNaming().Ports()) {
        struct stat candidate
        {
        };
        // Compares device numbers rather than paths, so a link and the terminal it points to count
        // as the same port. A port that cannot be examined is passed over.
        if (stat(port.path.c_str(), &candidate) == 0 && candidate.st_rdev == target.st_rdev)
            return port.comNumber;
    }
    return std::nullopt;
}

// Places the link, replacing only a stale link: a real device node or file is never touched.
void placeLink(const std::string &link, const std::string &target)
{
    struct stat existing
    {
    };
    // lstat looks at the link itself. stat would fail on a link whose terminal is gone, and the
    // leftover would then make symlink fail.
    if (lstat(link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode))
            throw std::runtime_error(link + " exists and is not a symbolic link; leaving it alone");
        if (unlink(link.c_str()) != 0)
            throw std::runtime_error("cannot replace " + link + ": " + std::strerror(errno));
    }
    // symlink does not overwrite, so a name that someone else took since the check ends in an
    // error and stays as it is.
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot create " + link + ": " + std::strerror(errno));
}

void removeLink(const std::string &link, const std::string &target)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the returned size sets the string's length. It gives
    // -1 if the link is gone or something other than a link took its place, and nothing is
    // removed.
    const ssize_t size = readlink(link.c_str(), buffer, sizeof buffer);
    // Someone else's link in its place stays.
    if (size > 0 && std::string(buffer, static_cast<std::size_t>(size)) == target)
        unlink(link.c_str());
}

// Writes to stderr, which leaves stdout to the path line. It runs on the device's serving thread
// as well as the main thread, so each line goes out in a single fprintf call.
void logLine(const std::string &line)
{
    std::fprintf(stderr, "velris-virtual-device: %s\n", line.c_str());
}

// A whole number from the environment, as sudo sets SUDO_UID and SUDO_GID.
std::optional<unsigned long> idFromEnvironment(const char *name)
{
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // strtoul accepts a minus sign and wraps the value round, hence the test for '-'. Text without
    // digits needs no test of its own: end then stays at the start, where *end is not null.
    if (errno != 0 || *end != '\0' || text[0] == '-')
        return std::nullopt;
    return value;
}

// Root's terminal is of no use to a normal user's configurator: it goes to the user who ran sudo,
// or else to group dialout, the group serial ports belong to.
void handOver(const std::string &terminal)
{
    const auto uid = idFromEnvironment("SUDO_UID");
    const auto gid = idFromEnvironment("SUDO_GID");
    // Both must be present and valid; with just one of them the terminal goes to the group
    // instead.
    if (uid && gid) {
        if (chown(terminal.c_str(), static_cast<uid_t>(*uid), static_cast<gid_t>(*gid)) != 0)
            throw std::runtime_error(
                "cannot give " + terminal + " to the user who ran sudo: " + std::strerror(errno));
    } else if (const group *dialout = getgrnam("dialout")) {
        // An owner of -1 tells chown to leave the owner alone, so only the group changes.
        if (chown(terminal.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) != 0)
            throw std::runtime_error(
                "cannot give " + terminal + " to group dialout: " + std::strerror(errno));
    } else {
        // Not an error: the terminal keeps its owner and mode, and run carries on to place the
        // link.
        logLine("there is no group dialout to give " + terminal + " to");
        return;
    }
    if (chmod(terminal.c_str(), 0660) != 0)
        throw std::runtime_error(
            "cannot set the mode of " + terminal + ": " + std::strerror(errno));
}

std::string userName(uid_t uid)
{
    // Null for an id without an entry; the fallback still reads well in the sentence, as in "user
    // with id 1000".
    const passwd *user = getpwuid(uid);
    return user != nullptr ? user->pw_name : "with id " + std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    const group *found = getgrgid(gid);
    return found != nullptr ? found->gr_name : "with id " + std::to_string(gid);
}

// Who may open the terminal for reading and writing, as its owner and mode say.
std::string whoMayOpen(const std::string &terminal)
{
    struct stat st
    {
    };
    if (stat(terminal.c_str(), &st) != 0)
        return "cannot tell who may open " + terminal + ": " + std::strerror(errno);
    std::string who;
    // Reading and writing must both be allowed. With mode 0620 the owner is named but the group is
    // not, as it may only write.
    if ((st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR))
        who = "user " + userName(st.st_uid);
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
        who += (who.empty() ? "" : " and ") + std::string("members of group ")
            + groupName(st.st_gid);
    // Replaces the names gathered so far, since "everyone" covers them.
    if ((st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH))
        who = "everyone";
    if (who.empty())
        who = "only root";
    // The mask leaves at most four octal digits, such as 0660, so the text fits with its null.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return who + " may open it (" + userName(st.st_uid) + ":" + groupName(st.st_gid) + ", mode "
        + mode + ")";
}

int run(const Options &options)
{
    // Taken by sigwait below; blocked before the serving thread starts so it inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    // A blocked signal stays pending, so one that arrives during the setup below waits for sigwait
    // instead of ending the process with the link left behind.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Serving starts inside the constructor. The destructor stops and joins the thread, also when
    // a step below throws.
    vdev::VirtualDevice device(options.behaviour);
    device.setLogger(logLine);
    // What the next unit on the bench comes with (SIGUSR2), taken before anyone may write.
    const vdev::VirtualDevice::Data factory = device.stored();
    const std::string &slave = device.slavePath();
    // The link and the owner first, so whoever reads the path line may open either at once.
    if (!options.link.empty()) {
        if (geteuid() == 0)
            handOver(slave);
        placeLink(options.link, slave);
    }
    std::printf("%s\n", slave.c_str());
    // Output to a pipe is buffered in full, so without the flush a script waiting for the path
    // would see nothing while the device serves.
    std::fflush(stdout);
    if (!options.link.empty())
        logLine("link " + options.link + " -> " + slave);
    const std::string shown = options.link.empty() ? slave : options.link;
    if (const auto com = comNumberOf(shown))
        logLine("the configurator shows " + shown + " as COM" + std::to_string(*com));
    else
        logLine("the configurator does not list " + shown
            + "; see --help for a name it counts, such as /dev/ttyUSB0");
    logLine(whoMayOpen(slave));
    logLine("serving; stop with Ctrl+C");

    int signal = 0;
    // Both user signals keep the loop going; SIGINT, SIGTERM or a failed sigwait ends it. Signals
    // of one kind do not queue, so two SIGUSR1 sent before the first is taken may count as one.
    while (sigwait(&stopSignals, &signal) == 0 && (signal == SIGUSR1 || signal == SIGUSR2)) {
        if (signal == SIGUSR2) {
            // Done before powerOn, so a device waiting for power answers its next request with the
            // new unit's settings. SIGUSR1 skips this and keeps what was stored.
            device.setStored(factory);
            logLine("a new unit in its place");
        }
        device.powerOn();
    }
    logLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // Runs while the device still exists, so the name goes away before its terminal does.
    if (!options.link.empty())
        removeLink(options.link, slave);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Options options = parse(argc, argv);
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return run(options);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "velris-virtual-device: %s\nTry --help.\n", error.what());
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velris-virtual-device: %s\n", error.what());
        return 1;
    }
}
