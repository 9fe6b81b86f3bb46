// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/learn_screen.h"

#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/cli/watch_run.h"
#include "tools/rctl/learn/edited_source.h"
#include "tools/rctl/learn/input_key_completion.h"
#include "tools/rctl/learn/keymap_edits.h"
#include "tools/rctl/learn/learn_receiver.h"
#include "tools/rctl/learn/learn_rows.h"
#include "tools/rctl/learn/save_install.h"

#include "remote/keymaps/keymap_layout.h"

#include <curses.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace rctl {

namespace {

// How long one wait for a typed key lasts before the receiver is looked at again.
constexpr int kWaitMs = 50;
// What getch returns for Esc pressed alone, once the escape delay has passed without the rest of a
// key sequence.
constexpr int kEscape = 27;

// Pairs start at 1 because curses keeps pair 0 for the terminal's default colours; Line uses 0 for
// plain text.
enum ColourPair : short {
    kTitleColour = 1,
    kSelectedColour = 2,
    kStatusColour = 3,
};

// Names the same keys as kHelp and the cases of Handle; a change to one needs the others.
const char *const kKeyLine =
    "n name  i input  c command  r repeat  d delays  u undo  s save  q quit  ? help";

const char *const kHelp[] = {
    "Press a key on the remote: its line is selected; a new code adds a key.",
    "",
    "  Up Down PgUp PgDn  select a key by hand",
    "  n   the key's name",
    "  i   the input key it sends (type part of a name, Tab completes)",
    "  c   its command in each mode (Enter keeps one, Esc stops)",
    "  r   repeat while held: on or off",
    "  d   its delays: before the first repeat, between repeats (ms)",
    "  a   add a key by its code",
    "  N   the remote's name",
    "  u   undo the last change",
    "  s   save: write the source, compile it, install it",
    "  q   quit (asks when changes are not saved); Ctrl-C quits saving nothing",
    "",
    "Any key closes this help.",
};

// The number must be the whole text, in decimal: "", "12x", "+5" and a value too large for int64_t
// all give nothing.
std::optional<int64_t> WholeNumber(const std::string &text)
{
    int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Pads to four digits, as the code column does: 12 gives "0x000c".
std::string Hex(int64_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04llx", static_cast<unsigned long long>(code));
    return text;
}

// Runs the learn screen as one loop: WaitKey takes turns between the receiver and the keyboard,
// Handle acts on one typed key, and Draw paints the whole screen from the members. Changes to the
// keymap go through edits_, while start_ and saved_ move on only when a save succeeds. Prompts run
// loops of their own on WaitKey, so an interruption is kept in interrupted_ and checked again by
// Handle and Run on the way out.
class LearnScreen {
public:
    // edits_ and saved_ copy from start_, because `start` has been moved from by then; start_ must
    // stay declared before them.
    LearnScreen(LearnStart start, LearnReceiver &receiver, std::vector<std::string> &report)
        : start_(std::move(start)), edits_(start_.keymap), saved_(start_.keymap),
          receiver_(receiver), report_(report)
    {
    }

    // The exit status: 0 after q, 1 after Ctrl-C.
    int Run()
    {
        // NO_COLOR turns colours off only when it is set and not empty.
        colours_ = has_colors() && !(std::getenv("NO_COLOR") && *std::getenv("NO_COLOR"));
        if (colours_) {
            start_color();
            // Lets -1 in the pairs below stand for the terminal's own background.
            use_default_colors();
            init_pair(kTitleColour, COLOR_CYAN, -1);
            init_pair(kSelectedColour, COLOR_BLACK, COLOR_CYAN);
            init_pair(kStatusColour, COLOR_YELLOW, -1);
        }
        // Drawn before Open so that there is something to read while it runs; while status_ is set
        // it takes the place of the receiver's own status.
        status_ = "opening the receiver driver";
        Draw();
        // The result is not needed here: on failure Status() gives the reason on each Draw, and
        // the keymap can still be edited by hand.
        receiver_.Open();
        status_.clear();
        Draw();
        for (;;) {
            const int ch = WaitKey(true);
            if (interrupted_)
                return 1;
            if (!Handle(ch))
                return interrupted_ ? 1 : 0;
        }
    }

private:
    // Measured against the last save, not against the starting keymap: a save followed by an undo
    // counts as unsaved.
    bool Unsaved() const { return !SameKeymap(edits_.keymap(), saved_); }
    const keymap_source::KeymapSource &keymap() const { return edits_.keymap(); }

    // A typed key, while the receiver's presses select keys (`pressesSelect`) or are dropped;
    // -1 once Ctrl-C (or SIGTERM) arrived.
    int WaitKey(bool pressesSelect)
    {
        for (;;) {
            // Looked at on every turn; since getch gives up after kWaitMs, a stop signal is not
            // left waiting for a typed key.
            if (StopSignalled()) {
                interrupted_ = true;
                return -1;
            }
            // Does not wait, as the waiting is done in getch. It is polled even when presses are
            // unwanted, so that those made during a prompt are dropped instead of moving the
            // selection afterwards.
            const std::vector<int64_t> pressed = receiver_.Poll(0);
            if (pressesSelect && !pressed.empty()) {
                for (int64_t code : pressed)
                    Pressed(code);
                Draw();
            }
            // ERR means that the wait ran out, and the loop goes round again. A resize also
            // arrives as a key and is dealt with here, so callers never get it.
            const int ch = getch();
            if (ch == KEY_RESIZE)
                Draw();
            else if (ch != ERR)
                return ch;
        }
    }

    void Pressed(int64_t code)
    {
        // Must be asked before KeyFor, which adds a missing key and would make every code look
        // known.
        const bool known = edits_.FindKey(code).has_value();
        selected_ = edits_.KeyFor(code);
        message_ = known ? "key " + Hex(code) + " pressed"
                         : "new key " + Hex(code) + " added: n names it, i gives its input key";
    }

    void Line(int row, const std::string &text, attr_t attributes = A_NORMAL,
              short pair = 0)
    {
        // Rows counted from the bottom turn negative on a tiny terminal (LINES - 3 is -1 with 2
        // lines), and the help can be longer than the screen.
        if (row < 0 || row >= LINES)
            return;
        move(row, 0);
        clrtoeol();
        // The colour pairs are set up only when colours_ is true, so otherwise pair 0 is used.
        attr_set(attributes, colours_ ? pair : 0, nullptr);
        // Stops one cell short of the right edge, because filling the bottom right cell makes
        // curses try to move the cursor past the window.
        addnstr(PrintableText(text).c_str(), COLS > 0 ? COLS - 1 : 0);
        attr_set(A_NORMAL, 0, nullptr);
    }

    int ListTop() const { return 3; }
    // Three rows above the list and three below are taken, so 24 lines leave 18 for keys. At least
    // 1, so that paging and scrolling always have a step.
    int ListHeight() const { return std::max(1, LINES - 6); }

    void Draw()
    {
        erase();
        // Two columns go to the "> " marker. The lower bound keeps a narrow terminal from turning
        // into a huge size_t.
        const size_t width = static_cast<size_t>(std::max(COLS - 2, 1));
        Line(0,
             "rctl keymap learn: " + keymap().device + " -> " + start_.name + ".toml" +
                 (Unsaved() ? "  [unsaved]" : ""),
             A_BOLD, kTitleColour);
        Line(1, "modes: " + ModesLine(keymap()));
        Line(2, "  " + KeyRowHeader(keymap(), width), A_UNDERLINE);
        const size_t height = static_cast<size_t>(ListHeight());
        // An undo can remove the selected key: with 5 keys left and selected_ at 5, the selection
        // falls back to 4.
        if (selected_ >= keymap().keys.size())
            selected_ = keymap().keys.empty() ? 0 : keymap().keys.size() - 1;
        if (selected_ < top_)
            top_ = selected_;
        // Scrolls just far enough to show the selection at the bottom: with height 18, top_ 0 and
        // selected_ 20, top_ becomes 3 and rows 3 to 20 show.
        if (selected_ >= top_ + height)
            top_ = selected_ - height + 1;
        for (size_t row = 0; row < height && top_ + row < keymap().keys.size(); ++row) {
            const size_t k = top_ + row;
            const bool chosen = k == selected_;
            Line(ListTop() + static_cast<int>(row),
                 (chosen ? "> " : "  ") + KeyRow(keymap(), k, width),
                 chosen ? (colours_ ? A_NORMAL : A_REVERSE) : A_NORMAL,
                 chosen ? kSelectedColour : 0);
        }
        Line(LINES - 3, status_.empty() ? receiver_.Status() : status_, A_BOLD, kStatusColour);
        Line(LINES - 2, message_);
        Line(LINES - 1, kKeyLine, A_DIM);
        refresh();
    }

    // Text typed on the line above the keys' help, starting from `text`, which the first
    // character typed replaces; nothing on Esc or Ctrl-C. With `inputKeys`, the names the text
    // may stand for are offered and Tab takes the first.
    std::optional<std::string> Prompt(const std::string &label, std::string text,
                                      bool inputKeys = false)
    {
        curs_set(1);
        bool untouched = true;
        std::optional<std::string> result;
        for (;;) {
            if (inputKeys) {
                std::string offers;
                // Worked out anew after each key, so the first offer shown is the one Tab would
                // take.
                for (const std::string &offer : CompleteInputKey(text, 6))
                    offers += offer + "  ";
                Line(LINES - 3, offers.empty() ? "type part of a key name: vol, play, up" : offers,
                     A_BOLD, kStatusColour);
            }
            Line(LINES - 2, label + ": " + text);
            refresh();
            const int ch = WaitKey(false);
            if (ch < 0 || ch == kEscape)
                break;
            if (ch == '\n' || ch == '\r' || ch == KEY_ENTER) {
                result = text;
                break;
            }
            // Terminals differ in what Backspace sends: the curses key, DEL (127) or BS (8).
            if (ch == KEY_BACKSPACE || ch == 127 || ch == 8) {
                if (!text.empty())
                    text.pop_back();
            } else if (ch == '\t' && inputKeys) {
                const std::vector<std::string> offers = CompleteInputKey(text, 1);
                if (!offers.empty())
                    text = offers.front();
            } else if (ch >= 32 && ch < 127) {
                // Only printable ASCII gets here; other bytes and keys leave the text unchanged.
                text = untouched ? std::string(1, static_cast<char>(ch))
                                 : text + static_cast<char>(ch);
            }
            // Any key ends the replacing, not just a character: Backspace on "500" followed by "1"
            // gives "501".
            untouched = false;
        }
        curs_set(0);
        // The prompt was drawn over the message's row, so the old message is not brought back; a
        // caller with something to say sets it afterwards.
        message_.clear();
        return result;
    }

    // A number from `low` to `high`, a multiple of `step`; nothing on Esc or Ctrl-C.
    std::optional<int64_t> AskNumber(const std::string &label, int64_t current, int64_t low,
                                     int64_t high, int64_t step = 1)
    {
        std::string text = std::to_string(current);
        for (;;) {
            std::optional<std::string> typed = Prompt(label, text);
            if (!typed)
                return std::nullopt;
            const std::optional<int64_t> value = WholeNumber(*typed);
            // With step 50, "120" is refused (remainder 20), while 0 and 150 pass.
            if (value && *value >= low && *value <= high && *value % step == 0)
                return value;
            // The refused text becomes the next prompt's starting text, so it can be corrected
            // with Backspace. The reason written below reaches the screen with that prompt's
            // refresh, which leaves its row alone when no input keys are offered.
            text = *typed;
            Line(LINES - 3,
                 "'" + *typed + "' is not " +
                     (step > 1 ? "a multiple of " + std::to_string(step) + " from " : "") +
                     std::to_string(low) + " to " + std::to_string(high),
                 A_BOLD, kStatusColour);
        }
    }

    // False for an empty keymap. KeyLabel and the editors index the keys by selected_ without
    // checking, so Handle asks this before calling them.
    bool HasKey() const { return selected_ < keymap().keys.size(); }
    std::string KeyLabel() const
    {
        const auto &key = keymap().keys[selected_];
        return "key " + Hex(key.code) + (key.name.empty() ? "" : " (" + key.name + ")");
    }

    void EditInput()
    {
        const auto &inputs = keymap().keys[selected_].inputs;
        std::string text = inputs.empty() ? "" : inputs.front();
        for (;;) {
            std::optional<std::string> typed =
                Prompt("input key of " + KeyLabel() + " (empty: none)", text, true);
            if (!typed)
                return;
            std::optional<std::string> name =
                typed->empty() ? std::optional<std::string>("") : ExactInputKey(*typed);
            // Two offers are enough to tell a single match from several: "vol" fits both volume
            // keys and is asked again, while text that fits one name is taken as that name.
            const std::vector<std::string> offers = CompleteInputKey(*typed, 2);
            if (!name && offers.size() == 1)
                name = offers.front();
            if (name) {
                // Goes to every mode although the prompt started from the first mode's input, so
                // Enter on unchanged text makes differing modes alike.
                edits_.SetInput(selected_, std::nullopt, *name);
                return;
            }
            text = *typed;
        }
    }

    void EditCommands()
    {
        for (size_t m = 0; m < keymap().modes.size(); ++m) {
            const std::optional<int64_t> command =
                AskNumber("command of " + KeyLabel() + " in mode " + keymap().modes[m].name,
                          keymap().keys[selected_].commands[m], 0, 32767);
            if (!command)
                return;
            // Each mode is a separate change: Esc at a later mode keeps the earlier answers, and
            // undo takes them back one by one.
            edits_.SetCommand(selected_, m, *command);
            // A prompt repaints only its own rows, so the key's line needs this to show the new
            // command before the next question.
            Draw();
        }
    }

    void EditDelays()
    {
        const auto &key = keymap().keys[selected_];
        const std::optional<int64_t> initial = AskNumber(
            "delay before the first repeat, ms (0: the default)", key.initialDelayMs, 0, 12750, 50);
        if (!initial)
            return;
        // Applied before the second question, so Esc there still keeps this delay.
        edits_.SetInitialDelay(selected_, *initial);
        // The current delay is read through keymap() again because SetInitialDelay may have
        // replaced the whole keymap, after which `key` no longer belongs to the current one.
        const std::optional<int64_t> interval =
            AskNumber("time between repeats, ms (0: the default)",
                      keymap().keys[selected_].repeatIntervalMs, 0, 12750, 50);
        if (interval)
            edits_.SetRepeatInterval(selected_, *interval);
    }

    void AddByCode()
    {
        // Typed in decimal although the list shows hex: 0x0010 is entered as 16. The range is the
        // 15 bits the receiver keeps of a code. A code already present is just selected.
        const std::optional<int64_t> code = AskNumber("code of the key to add", 0, 0, 32767);
        if (code)
            Pressed(*code);
    }

    // Returns nothing; a caller learns whether it worked from Unsaved(), and the person from
    // message_.
    void Save()
    {
        const auto problems = keymap_source::ValidateKeymap(keymap());
        if (!problems.empty()) {
            message_ = "not saved: " + problems.front().message;
            return;
        }
        // The text and keymap in start_ belong together: the second is what the first says, which
        // is what lets changed lines be found in it.
        const EditedSource source = WriteEditedSource(start_.text, start_.keymap, keymap());
        SavedKeymap where;
        std::string error;
        if (!SaveAndInstall(source.text, start_.sourcePath, where, error)) {
            message_ = "not saved: " + error;
            return;
        }
        // Text and keymap move on together, so the next save starts from the source just written.
        // After a failure neither moves, and a retry starts from the old pair.
        start_.text = source.text;
        start_.keymap = keymap();
        saved_ = keymap();
        // Cuts the directory's length off the front of the path, so installedBinary has to begin
        // with `directory`.
        message_ = "saved; installed " + where.installedBinary.substr(where.directory.size()) +
                   " in your keymap directory: applications load it when they next attach";
        if (source.rewritten)
            message_ += " (the source was written anew: " + source.why + ")";
        // Replaces the report of an earlier save, so the caller gets only the last one.
        report_ = DescribeSaved(where, source.rewritten ? source.why : "");
    }

    // Whether to end: asks first when changes are not saved.
    bool ConfirmQuit()
    {
        if (!Unsaved())
            return true;
        // Written straight to the row, since no Draw runs before the answer is read.
        Line(LINES - 2, "changes not saved: s saves and quits, y quits without saving, "
                        "any other key stays");
        refresh();
        const int ch = WaitKey(false);
        message_.clear();
        if (ch == 's') {
            Save();
            // A failed save leaves the changes unsaved, so the screen stays open and the next Draw
            // shows the reason.
            return !Unsaved();
        }
        // An interruption ends the screen too; Run then returns 1 because interrupted_ is set.
        return ch == 'y' || ch < 0;
    }

    void Help()
    {
        erase();
        int row = 0;
        for (const char *line : kHelp)
            Line(row++, line);
        refresh();
        // The key that closes the help is not acted on; the Draw at the end of Handle paints the
        // list again.
        WaitKey(false);
    }

    // Acts on a typed key; false to end.
    bool Handle(int ch)
    {
        const size_t keys = keymap().keys.size();
        const size_t page = static_cast<size_t>(ListHeight());
        switch (ch) {
        case KEY_UP:
        case 'k':
            selected_ = selected_ > 0 ? selected_ - 1 : 0;
            break;
        case KEY_DOWN:
        case 'j':
            // Adds to selected_ rather than taking 1 from `keys`, which would wrap round to a huge
            // number in an empty keymap.
            selected_ = selected_ + 1 < keys ? selected_ + 1 : selected_;
            break;
        case KEY_PPAGE:
            selected_ = selected_ > page ? selected_ - page : 0;
            break;
        case KEY_NPAGE:
            // The last page stops at the last key: from 15 with a page of 18 and 20 keys, the
            // selection goes to 19.
            selected_ = std::min(selected_ + page, keys ? keys - 1 : 0);
            break;
        case KEY_HOME:
            selected_ = 0;
            break;
        case KEY_END:
            selected_ = keys ? keys - 1 : 0;
            break;
        case 'n':
            if (HasKey()) {
                if (auto name = Prompt("name of " + KeyLabel(), keymap().keys[selected_].name))
                    edits_.SetName(selected_, *name);
            }
            break;
        case 'N':
            if (auto device = Prompt("the remote's name", keymap().device))
                edits_.SetDevice(*device);
            break;
        case 'i':
            if (HasKey())
                EditInput();
            break;
        case 'c':
            if (HasKey())
                EditCommands();
            break;
        case 'r':
            if (HasKey()) {
                // Read before the change, so the message below tells the new state by negating the
                // old one.
                const bool on = keymap().keys[selected_].flags & ravonel::KEY_REPEAT;
                edits_.SetRepeat(selected_, !on);
                message_ = KeyLabel() + (on ? " does not repeat" : " repeats while held");
            }
            break;
        case 'd':
            if (HasKey())
                EditDelays();
            break;
        case 'a':
            AddByCode();
            break;
        case 'u':
            // May take away the selected key itself; Draw then puts the selection back inside the
            // list.
            message_ = edits_.Undo() ? "undone" : "nothing to undo";
            break;
        case 's':
            Save();
            break;
        case '?':
            Help();
            break;
        case 'q':
            if (ConfirmQuit())
                return false;
            break;
        default:
            break;
        }
        // Prompts return nothing for both Esc and Ctrl-C; this flag tells them apart and ends the
        // screen only for the second.
        if (interrupted_)
            return false;
        Draw();
        return true;
    }

    LearnStart start_;
    KeymapEdits edits_;
    keymap_source::KeymapSource saved_;
    LearnReceiver &receiver_;
    std::vector<std::string> &report_;
    // An index of keymap().keys that may be past the end after an undo, until Draw corrects it.
    size_t selected_ = 0;
    // The index of the first key shown; Draw moves it to keep the selection in view.
    size_t top_ = 0;
    std::string status_;
    std::string message_;
    bool colours_ = false;
    bool interrupted_ = false;
};

} // namespace

int RunLearnScreen(LearnStart start, std::vector<std::string> &report)
{
    // Before the terminal library starts, so that Ctrl-C ends the loop here instead of the
    // library's own handler ending the process.
    CatchStopSignals();
    // Returns null when the terminal cannot be used, where initscr would end the process, so the
    // message below can be given.
    SCREEN *screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        std::fprintf(stderr, "rctl keymap learn: this terminal cannot show the screen (TERM=%s); "
                             "use --batch\n",
                     std::getenv("TERM") ? std::getenv("TERM") : "");
        return 1;
    }
    // Milliseconds to wait after Esc for the rest of a key sequence; ncurses otherwise waits a
    // second, which would make Esc in a prompt feel stuck.
    set_escdelay(25);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // Makes getch return ERR when nothing is typed in time; without it WaitKey would block there
    // and neither presses nor stop signals would be noticed.
    timeout(kWaitMs);
    curs_set(0);
    int status = 0;
    {
        // The block closes the receiver before the terminal is given back. `learn` holds a
        // reference to `receiver`, so it is declared after it and destroyed first.
        LearnReceiver receiver;
        LearnScreen learn(std::move(start), receiver, report);
        status = learn.Run();
    }
    // Restores the terminal first, so that the message below lands on the normal screen.
    endwin();
    delscreen(screen);
    if (status != 0)
        std::fprintf(stderr, "rctl keymap learn: interrupted; what was not saved is not saved\n");
    return status;
}

} // namespace rctl
