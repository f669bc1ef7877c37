/*
 * Finds where the settings file belongs and writes a first one with the defaults and an
 * explanation of each setting. defaultSettingsText builds the text, taking key and button names
 * from a default Settings so that the file agrees with the program. writeDefaultSettings puts that
 * text in place without replacing a file that is already there: it fills a temporary beside the
 * target and then links it to the final name. The result is an empty text on success and a line
 * for the user otherwise.
 */
#include "records/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "records/output_file.h"

namespace kv {

// With no usable XDG_CONFIG_HOME and a home of "/home/u" this gives
// "/home/u/.config/kelvotrane/settings.toml". An empty result means that neither variable helps,
// so callers must check for it before using the path.
std::string settingsPath(const char* xdgConfigHome, const char* home) {
    std::string base;
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        base = xdgConfigHome;
    } else if (home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/kelvotrane/settings.toml";
}

namespace {

// Two names a and b become ["a", "b"], and no names become []. The names are not escaped, so they
// must hold neither a quote nor a backslash.
std::string tomlList(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + names[i] + "\"";
    }
    return out + "]";
}

}  // namespace

std::string defaultSettingsText() {
    // Only the keys, the buttons and the ticket wait come from the program's own values. The other
    // settings are plain text below, so a change to one of those defaults has to be made here as
    // well.
    const Settings d;
    const auto keys = [&](Control c) { return tomlList(d.keys.of(c)); };
    const auto pad = [&](Control c) {
        std::vector<std::string> names;
        for (const PadBinding& b : d.pad.of(c)) names.push_back(padBindingName(b));
        return tomlList(names);
    };
    std::string t;
    t += "# KELVOTRANE settings: read at every start of the window (not by --headless runs).\n";
    t += "# Options on the command line win over what is here. `man kelvotrane` lists the\n";
    t += "# names of the keys and buttons.\n\n";
    // In TOML a setting belongs to the last [section] above it. Lines must stay under their
    // header, all the more as names such as "left" and "fire" appear in both [keys] and [gamepad].
    t += "[window]\n";
    t += "# Open at this many times 320 x 200; 0 is as large as fits the desktop (0 to 16).\n";
    t += "scale = 0\n";
    t += "# Start in full screen (Alt+Enter switches it at any time).\n";
    t += "fullscreen = false\n";
    t += "# \"4:3\": the picture as tall as a monitor of four by three shows it; \"square\": "
         "square pixels.\n";
    t += "aspect = \"4:3\"\n\n";
    t += "[sound]\n";
    t += "# No sound at all.\n";
    t += "mute = false\n";
    t += "# Loudness, in % of the usual (0 to 100).\n";
    t += "volume = 100\n\n";
    t += "[repeat]\n";
    t += "# A held gamepad button that glides or fires repeats after this many ms (50 to 2000),\n";
    t += "delay_ms = 500\n";
    t += "# then this many times a second (1 to 100). Keys repeat as the desktop says.\n";
    t += "rate = 30\n\n";
    t += "[keys]\n";
    t += "# Keys of the keyboard for each press of the game; several each, a key for one only.\n";
    t += "# Glide left; every press also moves the ship a pixel.\n";
    t += "left = " + keys(Control::Left) + "\n";
    t += "# Glide right.\n";
    t += "right = " + keys(Control::Right) + "\n";
    t += "# Fire.\n";
    t += "fire = " + keys(Control::Fire) + "\n";
    t += "# Enter (any key leaves the title and the prompts).\n";
    t += "enter = " + keys(Control::Enter) + "\n";
    t += "# Escape: quits while GAME OVER shows or the screen melts.\n";
    t += "escape = " + keys(Control::Escape) + "\n";
    t += "# Quit, at any moment from the title on.\n";
    t += "quit = " + keys(Control::Quit) + "\n\n";
    t += "[gamepad]\n";
    t += "# Buttons of every gamepad for each press; \"back+start\" is two held together.\n";
    t += "# Glide left: the D-pad, or the left stick pushed left.\n";
    t += "left = " + pad(Control::Left) + "\n";
    t += "# Glide right.\n";
    t += "right = " + pad(Control::Right) + "\n";
    t += "# Fire: the south face button, or the right trigger.\n";
    t += "fire = " + pad(Control::Fire) + "\n";
    t += "# Enter; every button is any key at the title and the prompts.\n";
    t += "enter = " + pad(Control::Enter) + "\n";
    t += "# Escape: quits while GAME OVER shows or the screen melts.\n";
    t += "escape = " + pad(Control::Escape) + "\n";
    t += "# Quit, at any moment from the title on.\n";
    t += "quit = " + pad(Control::Quit) + "\n\n";
    t += "[board]\n";
    t += "# A shared board (kelvotrane-board) every game kept among the best is sent to, as\n";
    t += "# \"https://board.example.org\"; empty: none. The window and --submit use it.\n";
    t += "url = \"\"\n";
    t += "# Your name on it: 1 to 12 characters; its first run there claims it for you.\n";
    t += "name = \"\"\n";
    t += "# How long a game leaving its title waits for the board's ticket, which a run needs\n";
    t += "# to count as live: " + std::to_string(kTicketWaitLeastMs) + " to " +
         std::to_string(kTicketWaitMostMs) + " ms. Longer for a board far away.\n";
    t += "ticket_wait_ms = " + std::to_string(kTicketWaitMs) + "\n";
    return t;
}

std::string writeDefaultSettings(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling one counts as there too. This early
    // test only spares the work; the link call further down is what decides.
    if (fs::exists(fs::symlink_status(path, ec)))
        return path + " is there already; it is left as it is (remove it to write the defaults)";
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        // Folders that exist already are not an error here.
        fs::create_directories(folder, ec);
        if (ec) return "cannot make the folder " + folder.string() + " (" + ec.message() + ")";
    }
    // Written whole under a temporary name, then linked in place: a link never replaces a
    // file that appeared meanwhile.
    std::string temporary =
        (folder.empty() ? fs::path(".") : folder).string() + "/.settings.XXXXXX";
    // The temporary sits in the target's folder because a hard link cannot cross file systems.
    // mkstemp writes the name it chose over the X's, so the string must be writable and is used
    // again for the link and the unlink.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return cannotWrite(path, errno);
    const std::string text = defaultSettingsText();
    std::size_t done = 0;
    int error = 0;
    // write may take only part of the text, so the loop goes on from `done`; a call interrupted by
    // a signal is tried again.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the link, so that the final name does not appear ahead of the content. From
    // here on the first error is the one kept, and the descriptor is closed whatever happened
    // before.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // mkstemp makes the file readable by its owner alone; this gives it the usual rights of a
    // settings file.
    if (::fchmod(fd, 0644) != 0 && error == 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // link fails with EEXIST when the name is taken, where a rename would replace the file. The
    // temporary name is removed afterwards in either case; after a successful link the content
    // lives on under `path`.
    if (error == 0 && ::link(temporary.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(temporary.c_str());
    // A file that appeared after the first test gets the same answer as one found by it.
    if (error == EEXIST)
        return path + " is there already; it is left as it is (remove it to write the defaults)";
    if (error != 0) return cannotWrite(path, error);
    return {};
}

}  // namespace kv
