// The emulated board of boards/board, booted under qemu among the
// namespace hosts, and the shell on its virtio console.

#include "sandbox/board.h"

// The board stands in for a namespace host, with the sandbox's own helpers.
#include "sandbox/internal.h"
#include "settings/settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

unique_fd board_shell;
std::string board_unread; // what the board's shell wrote past the last answer

constexpr const char *BOARD_SHELL = "/run/board-shell";

// The task that the board's calls serve now, and its time limit.
std::string board_task;
int board_task_seconds = 0;
auto board_deadline = std::chrono::steady_clock::time_point::max();

// A call that gave up, on standard error: a test's own words say only that
// a call failed, not which command hung or how long it was given.
void board_gave_up(const std::string &why, const std::string &command)
{
    std::fprintf(stderr, "board: %s%s%s: %s\n", board_task.c_str(), board_task.empty() ? "" : ": ",
                 why.c_str(), command.c_str());
}

std::string board_limit_text()
{
    return "its limit of " + std::to_string(board_task_seconds) + " s";
}

} // namespace

pid_t sandbox_board_start(const std::string &dir)
{
    const char *const taps = "sh -c 'set -e; for side in src dst; do"
                             " ip -n relay addr flush dev br-$side;"
                             " ip -n relay tuntap add dev tap-$side mode tap;"
                             " ip -n relay link set tap-$side master br-$side up; done'";
    if (std::system(taps) != 0) // NOLINT(cert-env33-c): a fixed command
        return -1;
    std::vector<std::string> qemu = sandbox_split_command(
        "qemu-system-arm -M virt -cpu cortex-a15 -smp 2 -m 512 -display none -monitor none");
    qemu.insert(qemu.end(), {"-serial", "file:" + dir + "/console.log", "-kernel", dir + "/vmlinuz",
                             "-initrd", dir + "/initrd.img"});
    // A Debian board's root is on its disk; the BusyBox board's is its
    // initramfs.
    if (access((dir + "/board.img").c_str(), F_OK) == 0)
        qemu.insert(qemu.end(),
                    {"-append", "root=/dev/vda rw console=ttyAMA0", "-drive",
                     "file=" + dir + "/board.img,format=raw,if=none,id=disk,snapshot=on", "-device",
                     "virtio-blk-device,drive=disk"});
    else
        qemu.insert(qemu.end(), {"-append", "console=ttyAMA0"});
    for (const char *side : {"src", "dst"}) {
        std::string mac = side == std::string("src") ? "52:54:00:00:01:01" : "52:54:00:00:02:01";
        qemu.insert(qemu.end(),
                    {"-netdev",
                     std::string("tap,script=no,downscript=no,id=") + side + ",ifname=tap-" + side,
                     "-device", std::string("virtio-net-device,netdev=") + side + ",mac=" + mac});
    }
    qemu.insert(qemu.end(),
                {"-chardev", std::string("socket,id=shell,server=on,wait=off,path=") + BOARD_SHELL,
                 "-device", "virtio-serial-device", "-device", "virtconsole,chardev=shell"});
    return sandbox_start(qemu);
}

namespace {

// Reads from the board's shell until a whole line that starts with marker
// has come; gives that line and what came before it, or false on time-out.
bool board_read_until(const std::string &marker, std::string &before, std::string &line,
                      int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (std::size_t start = 0;;) {
        std::size_t end = board_unread.find('\n', start);
        if (end != std::string::npos) {
            if (board_unread.compare(start, marker.size(), marker) == 0) {
                before = board_unread.substr(0, start);
                line = board_unread.substr(start, end - start);
                board_unread.erase(0, end + 1);
                return true;
            }
            start = end + 1;
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            !sandbox_readable(board_shell.get(), static_cast<int>(left.count())))
            return false;
        char chunk[4096];
        ssize_t size = read(board_shell.get(), chunk, sizeof chunk);
        if (size <= 0)
            return false;
        board_unread.append(chunk, static_cast<std::size_t>(size));
    }
}

} // namespace

std::uint16_t sandbox_board_port()
{
    return static_cast<std::uint16_t>(
        settings_get_uint(settings_open(OSTRIVO_BOARD_SETTINGS, "r"), "MOD_OSTRIVO_PORT"));
}

bool sandbox_board_ready(int timeout_ms)
{
    // qemu makes its end of the console a moment after it starts.
    if (!sandbox_wait_until(10000, [] {
            board_shell = unique_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", BOARD_SHELL);
            return connect(board_shell.get(), reinterpret_cast<sockaddr *>(&address),
                           sizeof address) == 0;
        }))
        return false;
    board_unread.clear();
    std::string before, line;
    return board_read_until("@@ ready", before, line, timeout_ms);
}

void sandbox_board_limit(const std::string &task, int seconds)
{
    board_task = task;
    board_task_seconds = seconds;
    board_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

namespace {

// sandbox_board_run, that names what it waits for as what where it gives up.
int board_run(const std::string &command, const std::string &what, std::string &output,
              int timeout_ms)
{
    output.clear();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        board_deadline - std::chrono::steady_clock::now());
    bool limited = left.count() < timeout_ms;
    if (limited)
        timeout_ms = static_cast<int>(std::max<long long>(left.count(), 0));
    if (timeout_ms == 0) {
        board_gave_up("past " + board_limit_text() + ", so not run", what);
        return -1;
    }
    // Each answer carries the number of its command, so that the late answer
    // of a command that timed out is not taken for the next one's.
    static unsigned long commands = 0;
    std::string marker = "@@ " + std::to_string(++commands) + " ";
    // A subshell, so that an exit in command ends only command.
    std::string wrapped =
        "( " + command + "\n) </dev/null 2>&1; s=$?; echo; echo \"" + marker + "$s\"\n";
    if (write(board_shell.get(), wrapped.data(), wrapped.size()) !=
        static_cast<ssize_t>(wrapped.size()))
        return -1;
    std::string line;
    if (!board_read_until(marker, output, line, timeout_ms)) {
        board_gave_up(limited ? "no answer by " + board_limit_text() + " to"
                              : "no answer in " + std::to_string(timeout_ms / 1000) + " s to",
                      what);
        return -1;
    }
    // What came before is command's output, after any late answers of
    // earlier commands; its line ends go.
    std::size_t from = 0;
    for (std::size_t at = 0, end = 0; (end = output.find('\n', at)) != std::string::npos;
         at = end + 1)
        if (output.compare(at, 3, "@@ ") == 0)
            from = end + 1;
    output.erase(0, from);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return static_cast<int>(std::strtol(line.c_str() + marker.size(), nullptr, 10));
}

} // namespace

int sandbox_board_run(const std::string &command, std::string &output, int timeout_ms)
{
    return board_run(command, command, output, timeout_ms);
}

bool sandbox_board_until(const std::string &condition)
{
    std::string output;
    int status = board_run("end=$(($(date +%s) + 60)); until " + condition +
                               "; do [ $(date +%s) -lt $end ] || exit 1; sleep 0.5; done",
                           condition, output, 120000);
    if (status == 1)
        board_gave_up("not so in 60 s", condition);
    return status == 0;
}

bool sandbox_board_bound(std::uint16_t port)
{
    return sandbox_board_until("grep -q '" + sandbox_udp_table_port(port) + " ' /proc/net/udp");
}
