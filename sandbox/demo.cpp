// Runs ostrivod for real among throwaway namespace hosts: datagrams from the
// accepted host and from a foreign one, what arrived where, and the daemon's
// system log records. Everything vanishes when the demo ends.

#include <cstdio>
#include <string>

#include "sandbox/board.h"

namespace {

const char *const DEMO_SETTINGS = R"(# /opt/Ostrivo/etc/settings
MOD_OSTRIVO_ENABLED=1
MOD_OSTRIVO_SRC_IPADDR=198.18.1.2
MOD_OSTRIVO_DST_IPADDR="198.18.2.255"
MOD_OSTRIVO_PORT=5000
MOD_OSTRIVO_DOMAIN="example.net"
)";

// Prints every datagram queued on sock, waiting up to 300 ms for each, so it returns 300 ms after
// the last one; a payload is printed only up to its first NUL byte.
void show_arrivals(const char *host, int sock)
{
    sandbox_datagram datagram;
    int count = 0;
    while (sandbox_receive(sock, datagram, 300)) {
        std::printf("  %-7s got %3zu bytes from %s: \"%s\"\n", host, datagram.payload.size(),
                    sandbox_address_text(datagram.from).c_str(), datagram.payload.c_str());
        ++count;
    }
    if (count == 0)
        std::printf("  %-7s got nothing\n", host);
}

} // namespace

int main(int argc, char **argv)
{
    // Either exactly one argument, the daemon's command line, or --board and a directory; anything
    // else is a usage error with exit status 2.
    bool board = argc == 3 && std::string(argv[1]) == "--board";
    if (argc != 2 && !board) {
        std::fprintf(stderr, "usage: %s PATH-TO-OSTRIVOD | --board DIR\n", argv[0]);
        return 2;
    }
    // The sandbox must be up before any socket is made, as each socket is created inside one of
    // its namespace hosts.
    std::string why = sandbox_enter();
    if (!why.empty()) {
        std::fprintf(stderr, "demo: %s\n", why.c_str());
        return 1;
    }
    // The board's settings are in its image.
    const std::uint16_t port = board ? sandbox_board_port() : 5000;
    std::printf("Hosts:\n"
                "  sender  198.18.1.2 (accepted)    dest1 198.18.2.2\n"
                "  foreign 198.18.1.3               dest2 198.18.2.3\n"
                "  relay   198.18.1.1 and 198.18.2.1, running ostrivod%s\n\n",
                board ? " on an emulated armhf board" : "");
    // The receiving sockets are bound before the relay starts, so nothing it forwards finds the
    // port closed; sender and foreign both use port 40000, each in its own namespace.
    unique_fd dest1 = sandbox_udp_socket("dest1", port);
    unique_fd dest2 = sandbox_udp_socket("dest2", port);
    unique_fd sender = sandbox_udp_socket("sender", 40000);
    unique_fd foreign = sandbox_udp_socket("foreign", 40000);
    pid_t pid = -1;
    std::string output;
    if (board) {
        std::printf("Booting the board (a minute or two)...\n");
        std::fflush(stdout);
        pid = sandbox_board_start(argv[2]);
        // Up to ten minutes for the board's shell to answer, and then the relay's port must be
        // bound as well before anything is sent.
        if (pid <= 0 || !sandbox_board_ready(600000) || !sandbox_board_bound(port)) {
            std::fprintf(stderr, "demo: the board did not come up: see %s/console.log\n", argv[2]);
            sandbox_stop(pid);
            return 1;
        }
        sandbox_board_run("cat /opt/Ostrivo/etc/settings", output);
        std::printf("Settings on the board:\n%s\n\n", output.c_str());
    } else {
        std::printf("Settings:\n%s\n", DEMO_SETTINGS);
        // Written before the daemon is started, so it finds the file in place.
        sandbox_write_settings(DEMO_SETTINGS);
        // argv[1] may hold an emulator or a checker before the daemon's path; it is split at
        // blanks, without quoting.
        pid = sandbox_start(sandbox_split_command(argv[1]));
        if (!sandbox_wait_bound(pid, port, 5000)) {
            std::fprintf(stderr, "demo: ostrivod did not bind port %u\n", port);
            sandbox_stop(pid);
            return 1;
        }
    }

    std::printf("Sending to 198.18.1.1:%u:\n"
                "  sender  -> \"hello from the accepted host\"\n"
                "  foreign -> \"hello from a foreign host\"\n"
                "  sender  -> \"and goodbye\"\n\n",
                port);
    // All three go out before anything is read, and the 1 MiB receive buffers hold them until
    // then.
    sandbox_send(sender.get(), "hello from the accepted host", "198.18.1.1", port);
    sandbox_send(foreign.get(), "hello from a foreign host", "198.18.1.1", port);
    sandbox_send(sender.get(), "and goodbye", "198.18.1.1", port);

    std::printf("Arrived:\n");
    show_arrivals("dest1", dest1.get());
    show_arrivals("dest2", dest2.get());
    // The two sources are read too, to show whether anything came back to them.
    show_arrivals("sender", sender.get());
    show_arrivals("foreign", foreign.get());

    if (board) {
        sandbox_board_run("journalctl -t Ostrivo --no-pager -o short-precise", output);
        std::printf("\nThe board's journal (journalctl -t Ostrivo):\n%s\n", output.c_str());
        sandbox_stop(pid);
        return 0;
    }
    // Stopped before the log is read, so the loop below sees everything the daemon sent up to its
    // end.
    sandbox_stop(pid);
    std::printf("\nSystem log (/dev/log) records:\n");
    sandbox_record record;
    const char *const levels[] = {"emerg",   "alert",  "crit", "err",
                                  "warning", "notice", "info", "debug"};
    // The facility is in the upper bits and the level in the low three: 29 is 3 << 3 | 5,
    // daemon.notice. An unparsed record has priority -1, whose low bits select debug.
    while (sandbox_next_record(record, 200))
        std::printf("  <%d> %s.%s %s: %s\n", record.priority,
                    record.priority >> 3 == 3 ? "daemon" : "other", levels[record.priority & 7],
                    record.identity.c_str(), record.text.c_str());
    return 0;
}
