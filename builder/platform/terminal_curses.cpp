#include "platform/terminal_curses.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "platform/terminal_cp437.h"
#include "platform/termination.h"

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the curses colour numbers.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kEscDelayMs = 40;

// Left-button press reports, in the SGR form where the terminal has it.
constexpr const char* kMouseOn = "\033[?1000h\033[?1006h";
constexpr const char* kMouseOff = "\033[?1006l\033[?1000l";

SCREEN* gScreen = nullptr;

// What the emergency restore needs, taken when curses starts: the terminal
// modes from before, and the terminal's own "leave full-screen mode" text.
struct termios gSavedModes;
bool gModesSaved = false;
char gLeaveScreen[64] = "";

void writeAll(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe: gives the terminal back when the process must end at
// once, without curses.
extern "C" void restoreTerminalNow() {
    writeAll(kMouseOff);
    writeAll("\033[0m\033[?25h");
    writeAll(gLeaveScreen);
    if (gModesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedModes);
}

// A signal that ends the process still gives the terminal back as it was.
// SIGHUP, SIGINT and SIGTERM are left to platform::TerminationSignals when
// the program has installed them (it then ends by itself and restores the
// terminal on the way).
// SIGABRT too: a failed check that aborts the program still leaves a usable
// terminal behind.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};
constexpr std::size_t kEndingSignalCount = 5;
struct sigaction gPreviousActions[kEndingSignalCount];
bool gCaught[kEndingSignalCount] = {};

extern "C" void restoreAndReraise(int signal) {
    platform::endBySignal(signal);
}

void catchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
        int signal = kEndingSignals[i];
        gCaught[i] =
            signal == SIGQUIT || signal == SIGABRT || !platform::TerminationSignals::installed();
        if (gCaught[i]) sigaction(kEndingSignals[i], &action, &gPreviousActions[i]);
    }
}

void releaseEndingSignals() {
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
        if (gCaught[i]) sigaction(kEndingSignals[i], &gPreviousActions[i], nullptr);
        gCaught[i] = false;
    }
}

chtype asciiFallback(std::uint8_t c) {
    switch (c) {
        case 0xC9:
        case 0xDA:
        case 0xD5:
        case 0xD6:
            return ACS_ULCORNER;
        case 0xBB:
        case 0xBF:
        case 0xB8:
        case 0xB7:
            return ACS_URCORNER;
        case 0xC8:
        case 0xC0:
        case 0xD4:
        case 0xD3:
            return ACS_LLCORNER;
        case 0xBC:
        case 0xD9:
        case 0xBE:
        case 0xBD:
            return ACS_LRCORNER;
        case 0xCD:
        case 0xC4:
            return ACS_HLINE;
        case 0xBA:
        case 0xB3:
            return ACS_VLINE;
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return ACS_CKBOARD;
        case 0xDB:
            return ACS_BLOCK;
        case 0x18:
            return ACS_UARROW;
        case 0x19:
            return ACS_DARROW;
        default:
            return (c >= 0x20 && c < 0x7F) ? c : '?';
    }
}

}  // namespace

CursesColour cursesColourFor(std::uint8_t attribute, bool colours16) {
    CursesColour colour;
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;  // the blink bit gives no bright background
    colour.background = kPcToCurses[bg];
    if (colours16) {
        colour.foreground = static_cast<short>(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0));
        colour.pair = static_cast<short>(1 + bg * 16 + fg);
    } else {
        colour.foreground = kPcToCurses[fg & 7];
        colour.bold = (fg & 8) != 0;
        colour.pair = static_cast<short>(1 + bg * 8 + (fg & 7));
    }
    return colour;
}

std::unique_ptr<CursesTerminal> CursesTerminal::open() {
    if (gScreen) return nullptr;
    std::setlocale(LC_ALL, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    gModesSaved = tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) return nullptr;
    set_term(screen);
    // A terminal that cannot place the cursor (TERM=dumb, an unknown
    // type) cannot show the full screen.
    if (const char* move = tigetstr("cup"); !move || move == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        if (gModesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedModes);
        return nullptr;
    }
    gScreen = screen;
    gLeaveScreen[0] = '\0';
    if (const char* leave = tigetstr("rmcup");
        leave && leave != reinterpret_cast<char*>(-1) && std::strlen(leave) < sizeof gLeaveScreen) {
        std::strcpy(gLeaveScreen, leave);
    }
    catchEndingSignals();
    platform::setEmergencyRestore(restoreTerminalNow);
    std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
    terminal->utf8_ = utf8;
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
        terminal->colours_ = true;
        terminal->colours16_ = COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16;
        int pairs = terminal->colours16_ ? 8 * 16 : 8 * 8;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < (terminal->colours16_ ? 16 : 8); ++fg) {
                CursesColour c =
                    cursesColourFor(static_cast<std::uint8_t>(bg << 4 | fg), terminal->colours16_);
                if (c.pair <= pairs) init_pair(c.pair, c.foreground, c.background);
            }
        }
    }
    std::fputs(kMouseOn, stdout);
    std::fflush(stdout);
    terminal->present();
    return terminal;
}

CursesTerminal::~CursesTerminal() {
    platform::setEmergencyRestore(nullptr);
    std::fputs(kMouseOff, stdout);
    std::fflush(stdout);
    curs_set(1);
    endwin();
    delscreen(gScreen);
    gScreen = nullptr;
    releaseEndingSignals();
}

bool CursesTerminal::largeEnough() const {
    return LINES >= kScreenRows && COLS >= kScreenColumns;
}

bool CursesTerminal::followSize() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS)) {
        resizeterm(size.ws_row, size.ws_col);
        clear();
        return true;
    }
    return false;
}

void CursesTerminal::showTooSmall() {
    erase();
    mvaddstr(0, 0, "TREEPAK needs a terminal of at least 80 x 25 characters.");
    mvaddstr(1, 0, "Please make this one larger.");
    curs_set(0);
    refresh();
}

void CursesTerminal::present() {
    followSize();
    if (!largeEnough()) {
        showTooSmall();
        return;
    }
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenColumns; ++c) {
            Cell value = cell(r, c);
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (colours_) {
                CursesColour colour = cursesColourFor(value.attribute, colours16_);
                pair = colour.pair;
                if (colour.bold) attrs |= A_BOLD;
            } else {
                // Without colours the blue of the lists and the path line is
                // the plain screen, and every other background is reverse
                // video: the green selection bar stays visible on a list.
                if (value.attribute & 0x08) attrs |= A_BOLD;
                std::uint8_t background = value.attribute & 0x70;
                if (background != 0 && background != 0x10) attrs |= A_REVERSE;
            }
            if (utf8_) {
                wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(value.character)), 0};
                cchar_t wide;
                setcchar(&wide, text, attrs, pair, nullptr);
                mvadd_wch(r - 1, c - 1, &wide);
            } else {
                mvaddch(r - 1, c - 1, asciiFallback(value.character) | attrs | COLOR_PAIR(pair));
            }
        }
    }
    CursorPosition position = cursor();
    if (position.visible()) {
        move(position.row - 1, position.column - 1);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

int CursesTerminal::readInput(int timeoutMs) {
    struct pollfd fds {
        STDIN_FILENO, POLLIN, 0
    };
    int ready = poll(&fds, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    unsigned char bytes[256];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
    if (count == 0) return -1;
    for (ssize_t i = 0; i < count; ++i) decoder_.feed(bytes[i]);
    return static_cast<int>(count);
}

std::optional<InputEvent> CursesTerminal::nextEvent(bool mouseAllowed, bool wait) {
    bool polled = false;
    for (;;) {
        while (auto event = decoder_.take()) {
            if (!largeEnough()) continue;  // nothing can be seen to act on
            if (event->type == InputEvent::Type::Click) {
                // A poll asks for keys only; presses outside the 80 x 25
                // screen hit no cell.
                if (!wait || !mouseAllowed || event->row > kScreenRows ||
                    event->column > kScreenColumns) {
                    continue;
                }
            }
            return event;
        }
        if (closed_) return InputEvent::closedEvent();
        // A request to end (a signal interrupted the wait) ends input.
        if (wait && platform::terminationRequested()) return InputEvent::closedEvent();
        if (!wait && polled && !decoder_.pending()) return std::nullopt;
        bool pending = decoder_.pending();
        int timeout = pending ? kEscDelayMs : (wait ? 250 : 0);
        int got = readInput(timeout);
        polled = true;
        if (got < 0) {
            closed_ = true;
            decoder_.expire();
            continue;
        }
        if (got == 0 && pending) decoder_.expire();  // the Esc delay passed
        if (followSize() || !largeEnough()) present();
    }
}

InputEvent CursesTerminal::waitInput(bool mouseAllowed) {
    present();
    auto event = nextEvent(mouseAllowed, true);
    return event ? *event : InputEvent::closedEvent();
}

std::optional<KeyCode> CursesTerminal::pollKey() {
    auto event = nextEvent(false, false);
    if (!event || event->type != InputEvent::Type::Key) return std::nullopt;
    return event->key;
}
