/*
 * Turns simulation text into a SimulationSetup and puts such a set-up onto a simulated programmer
 * core. A setting leads to a file, the file's text is split into lines, and one Parser works
 * through them in order, so a chip line has to come before the socket line that names its chip.
 * The Parser writes into a copy of the default set-up, which reaches the caller only when every
 * line was accepted. Problems travel upwards as text, an empty string meaning success, and each
 * layer adds its own context. Nothing touches a core until ApplySimulation is called with the
 * finished set-up.
 */
#include "sim/SimulationFile.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <system_error>

#include "sim/MemoryChipModels.h"

namespace sim {

// The default part is the sample flash, so a chip made without a model and
// the sample device agree.
ChipModel SampleFlashModel() { return ChipModel{}; }

// The fields are name, manufacturer code, device code, size in bytes and sector size; a sector
// size of 0 stands for a part without sectors.
ChipModel SampleOtpModel() { return ChipModel{"OV27C512", 0x5A, 0x3D, 0x10000, 0}; }

SimulationSetup DefaultSimulation() {
    SimulationSetup setup;
    for (int m = 0; m < SimModuleCount; ++m) {
        // Each socket gets its own copy of the model, so a later change to one socket leaves the
        // others alone.
        setup.sockets[static_cast<std::size_t>(m)] = SampleFlashModel();
        setup.modulePresent[static_cast<std::size_t>(m)] = true;
    }
    return setup;
}

namespace {

// The words are views into the caller's line, not copies, so they are valid only as long as the
// text being parsed. Runs of blanks and tabs count as one separator: "socket  0 empty" gives three
// words, and a line of blanks gives none.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        // Trailing blanks leave at equal to start, and the check keeps them from adding an empty
        // word.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// Reads a decimal number, or a hexadecimal one after 0x; a leading zero does not mean octal, so
// 010 is ten. Signs, trailing characters and values beyond 32 bits are refused.
bool Number(std::string_view word, std::uint32_t& value) {
    int base = 10;
    // A bare "0x" is too short for this branch, so it is read as decimal and refused below because
    // the x is left over.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    if (word.empty()) return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The end check refuses a word that only begins as a number: "12k" converts to 12 but stops at
    // the k.
    return ec == std::errc() && end == word.data() + word.size();
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > MaxChipNameLength) return false;
    for (char c : name) {
        // The ranges are spelled out so that the answer does not depend on the locale, as isalnum
        // would.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Holds what must last from one line to the next: the models known so far and the count of fault
// lines. It keeps a reference to the set-up, which must outlive it. A refused line may follow
// others that already changed that set-up, so the caller has to discard it after an error.
class Parser {
public:
    explicit Parser(SimulationSetup& setup) : setup_(setup) {
        // Models are keyed by name, so a memory group model replaces a sample part of the same
        // name.
        for (const ChipModel& model : KnownChipModels()) models_[model.Name] = model;
        for (ChipModel& model : MemoryGroupChipModels()) models_[model.Name] = model;
    }

    // Empty when the line is good, else what is wrong with it.
    std::string Line(std::string_view line) {
        // The comment is cut before anything looks at the words, so no value can contain a '#',
        // not even an identification text.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> w = Split(line);
        if (w.empty()) return {};
        if (w[0] == "chip") return Chip(w);
        if (w[0] == "socket") return Socket(w);
        if (w[0] == "module") return ModuleLine(w);
        if (w[0] == "protected") return Protected(w);
        if (w[0] == "fault") return Fault(w, line);
        // This keyword gets the whole line because splitting would lose the exact spacing inside
        // its text.
        if (w[0] == "identification") return Identification(line);
        if (w[0] == "unit") return Unit(w);
        if (w[0] == "swap") return Swap(w);
        return "unknown keyword '" + std::string(w[0]) + "'";
    }

private:
    // Resolves "all" or a single number to module indexes. The list is emptied first, so on an
    // error it holds nothing from an earlier use.
    std::string Modules(std::string_view word, std::vector<int>& modules) {
        modules.clear();
        if (word == "all") {
            for (int m = 0; m < SimModuleCount; ++m) modules.push_back(m);
            return {};
        }
        std::uint32_t m = 0;
        if (!Number(word, m) || m >= SimModuleCount) return "module '" + std::string(word) + "' is not 0 to 7 or all";
        modules.push_back(static_cast<int>(m));
        return {};
    }

    // The limit is inclusive, which is why addresses are checked against MaxChipBytes - 1 but
    // sizes against MaxChipBytes. The value may already be overwritten when the range check fails,
    // so callers return at once on an error.
    std::string Value(std::string_view word, std::uint32_t limit, std::uint32_t& value, const char* what) {
        if (!Number(word, value) || value > limit) return std::string(what) + " '" + std::string(word) + "' out of range";
        return {};
    }

    std::string Chip(const std::vector<std::string_view>& w) {
        if (w.size() != 6) return "chip NAME SIZE SECTOR MANUFACTURER DEVICE expected";
        if (!ValidName(w[1])) return "chip name '" + std::string(w[1]) + "' not allowed";
        // The built-in models count towards the limit too. Redefining a known name adds no entry
        // and is therefore still allowed when the table is full.
        if (models_.size() >= MaxChipModels && !models_.contains(std::string(w[1]))) return "too many chip models";
        std::uint32_t size = 0, sector = 0, man = 0, dev = 0;
        std::string e;
        if (!(e = Value(w[2], MaxChipBytes, size, "size")).empty()) return e;
        // The size just read is the limit here, so a sector can never be larger than its chip.
        if (!(e = Value(w[3], size, sector, "sector size")).empty()) return e;
        if (!(e = Value(w[4], 0xFF, man, "manufacturer code")).empty()) return e;
        if (!(e = Value(w[5], 0xFF, dev, "device code")).empty()) return e;
        if (size == 0) return "a chip of 0 bytes";
        // For example, 0x3000 bytes in sectors of 0x2000 leave 0x1000 over and are refused; a
        // sector size of 0 skips the test, which also avoids dividing by zero.
        if (sector != 0 && size % sector != 0) return "the chip size is not a multiple of its sector size";
        models_[std::string(w[1])] =
            ChipModel{std::string(w[1]), static_cast<std::uint8_t>(man), static_cast<std::uint8_t>(dev), size, sector};
        return {};
    }

    std::string Socket(const std::vector<std::string_view>& w) {
        if (w.size() != 3) return "socket MODULE NAME|empty expected";
        std::vector<int> modules;
        if (std::string e = Modules(w[1], modules); !e.empty()) return e;
        // Stays without a value for "empty", and that is how a socket without a chip is stored.
        std::optional<ChipModel> model;
        if (w[2] != "empty") {
            const auto it = models_.find(std::string(w[2]));
            if (it == models_.end()) return "unknown chip '" + std::string(w[2]) + "'";
            // The model is copied, so a later chip line that redefines the name does not change
            // sockets already filled.
            model = it->second;
        }
        for (int m : modules) {
            setup_.sockets[static_cast<std::size_t>(m)] = model;
            // Set for "empty" as well: a socket the file deliberately leaves empty counts as
            // given.
            setup_.socketGiven[static_cast<std::size_t>(m)] = true;
        }
        return {};
    }

    std::string ModuleLine(const std::vector<std::string_view>& w) {
        if (w.size() != 3 || (w[2] != "absent" && w[2] != "present")) return "module MODULE absent|present expected";
        std::vector<int> modules;
        if (std::string e = Modules(w[1], modules); !e.empty()) return e;
        for (int m : modules) setup_.modulePresent[static_cast<std::size_t>(m)] = w[2] == "present";
        return {};
    }

    std::string Protected(const std::vector<std::string_view>& w) {
        if (w.size() != 2) return "protected MODULE expected";
        std::vector<int> modules;
        if (std::string e = Modules(w[1], modules); !e.empty()) return e;
        // The flag is kept apart from the socket's model, so protected and socket lines may come
        // in either order; they meet in ApplySimulation.
        for (int m : modules) setup_.chipProtected[static_cast<std::size_t>(m)] = true;
        return {};
    }

    // The kind decides how many words must follow, and each branch checks that count before it
    // indexes them. Values are validated before the plan is changed, so a refused line adds no
    // fault.
    std::string Fault(const std::vector<std::string_view>& w, std::string_view) {
        if (w.size() < 2) return "fault KIND ... expected";
        // Counts lines, not modules: a fault for "all" counts once although it may add eight
        // entries.
        if (++faultEntries_ > MaxFaultEntries) return "too many faults";
        FaultPlan& plan = setup_.faults;
        const std::string_view kind = w[1];
        std::vector<int> modules;
        std::uint32_t a = 0, b = 0, c = 0;
        std::string e;
        auto mask = [&](std::uint8_t& bits) -> std::string {
            if (w.size() != 3) return "fault " + std::string(kind) + " MODULE expected";
            if (std::string error = Modules(w[2], modules); !error.empty()) return error;
            // One bit per module: module 3 sets 0x08, and "all" sets 0xFF. Or-ing keeps the
            // modules named by earlier lines.
            for (int m : modules) bits = static_cast<std::uint8_t>(bits | (1u << m));
            return {};
        };
        if (kind == "fail") {
            if (w.size() != 3 && w.size() != 4) return "fault fail MODULE [UNIT] expected";
            if (!(e = Modules(w[2], modules)).empty()) return e;
            // Without a fourth word this stays empty, which keeps "no unit given" distinct from
            // unit 0.
            std::optional<std::uint32_t> unit;
            if (w.size() == 4) {
                if (!(e = Value(w[3], MaxChipBytes, a, "unit")).empty()) return e;
                unit = a;
            }
            for (int m : modules) plan.ModuleFailures.push_back({m, unit});
            return {};
        }
        if (kind == "not-blank" || kind == "defect") {
            if (w.size() != 5) return "fault " + std::string(kind) + " MODULE ADDRESS VALUE expected";
            if (!(e = Modules(w[2], modules)).empty()) return e;
            // The bound is the largest chip the format allows, not the chip in the socket, because
            // socket lines may still follow.
            if (!(e = Value(w[3], MaxChipBytes - 1, a, "address")).empty()) return e;
            if (!(e = Value(w[4], 0xFF, b, "value")).empty()) return e;
            auto& list = kind == "defect" ? plan.Defects : plan.NotBlank;
            for (int m : modules) list.push_back({m, a, static_cast<std::uint8_t>(b)});
            return {};
        }
        if (kind == "wrong-id") {
            if (w.size() != 5) return "fault wrong-id MODULE MANUFACTURER DEVICE expected";
            if (!(e = Modules(w[2], modules)).empty()) return e;
            if (!(e = Value(w[3], 0xFF, b, "manufacturer code")).empty()) return e;
            if (!(e = Value(w[4], 0xFF, c, "device code")).empty()) return e;
            for (int m : modules)
                plan.WrongIdentifications.push_back({m, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)});
            return {};
        }
        if (kind == "ram") {
            if (w.size() != 5) return "fault ram BYTE BYTE BYTE expected";
            // Filled completely before it is stored, so a bad third byte leaves the plan's reply
            // as it was. A later ram line replaces an earlier one.
            std::array<std::uint8_t, 3> reply{};
            for (std::size_t i = 0; i < reply.size(); ++i) {
                if (!(e = Value(w[2 + i], 0xFF, a, "RAM reply byte")).empty()) return e;
                reply[i] = static_cast<std::uint8_t>(a);
            }
            plan.RamReply = reply;
            return {};
        }
        if (kind == "pin") {
            if (w.size() != 5 || (w[4] != "open" && w[4] != "short")) return "fault pin MODULE PIN open|short expected";
            if (!(e = Modules(w[2], modules)).empty()) return e;
            if (!Number(w[3], a) || a < 1 || a > SocketPinCount) return "pin '" + std::string(w[3]) + "' is not 1 to 48";
            const auto fault = w[4] == "open" ? FaultPlan::PinFault::Kind::Open : FaultPlan::PinFault::Kind::Short;
            // The file counts pins from 1, the plan from 0: pin 1 is stored as 0 and pin 48 as 47.
            for (int m : modules) plan.PinFaults.push_back({m, static_cast<int>(a) - 1, fault});
            return {};
        }
        if (kind == "mute") return mask(plan.MuteModules);
        if (kind == "stuck-bits") {
            if (w.size() != 6) return "fault stuck-bits MODULE ADDRESS MASK LEVEL expected";
            if (!(e = Modules(w[2], modules)).empty()) return e;
            if (!(e = Value(w[3], MaxChipBytes - 1, a, "address")).empty()) return e;
            if (!(e = Value(w[4], 0xFF, b, "mask")).empty()) return e;
            if (!(e = Value(w[5], 0xFF, c, "level")).empty()) return e;
            for (int m : modules)
                plan.StuckRamBits.push_back({m, a, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)});
            return {};
        }
        if (kind == "address-line" || kind == "stuck-output") {
            const bool line = kind == "address-line";
            if (w.size() != 5 || (w[4] != "low" && w[4] != "high"))
                return "fault " + std::string(kind) + (line ? " MODULE LINE low|high" : " MODULE BIT low|high") +
                       " expected";
            if (!(e = Modules(w[2], modules)).empty()) return e;
            if (!(e = Value(w[3], line ? 23 : 3, a, line ? "address line" : "output bit")).empty()) return e;
            for (int m : modules)
                (line ? plan.StuckAddressLines : plan.StuckOutputs).push_back({m, static_cast<int>(a), w[4] == "high"});
            return {};
        }
        if (kind == "over-current") return mask(plan.OverCurrentModules);
        if (kind == "poor-contact") return mask(plan.PoorContactModules);
        if (kind == "silent" || kind == "unplug") {
            if (w.size() != 3) return "fault " + std::string(kind) + " EXCHANGE expected";
            // Exchanges are counted from 1, so 0 would name none.
            if (!Number(w[2], a) || a == 0) return "exchange '" + std::string(w[2]) + "' is not a number from 1";
            // Silent exchanges add up over several lines, whereas a unit can be unplugged at only
            // one point, so the last unplug line wins.
            if (kind == "silent")
                plan.SilentExchanges.push_back(a);
            else
                plan.UnplugAtExchange = a;
            return {};
        }
        return "unknown fault '" + std::string(kind) + "'";
    }

    std::string Identification(std::string_view line) {
        // The 14 is the length of the keyword. It is the line's first word here, so find always
        // succeeds and hits the keyword itself, not a repeat inside the text.
        std::string_view text = line.substr(line.find("identification") + 14);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
        if (text.empty() || text.size() > MaxIdentificationLength) return "identification text empty or too long";
        for (char ch : text) {
            // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
            // negative. Only printable ASCII passes, so a tab between words is refused too.
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) {
                return "identification text holds a control character";
            }
        }
        setup_.faults.IdentificationText = std::string(text);
        return {};
    }

    // "unit KZ0123456790": two letters or digits, then five bytes in hexadecimal.
    std::string Unit(const std::vector<std::string_view>& w) {
        static constexpr const char* badSerial = "unit serial must be 2 letters or digits and 10 hex digits";
        if (w.size() != 2) return "unit takes one serial";
        const std::string_view serial = w[1];
        auto plain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        if (serial.size() != 12 || !plain(serial[0]) || !plain(serial[1])) return badSerial;
        // The two characters are kept as their character codes and the ten digits as five bytes:
        // KZ0123456790 becomes 4B 5A 01 23 45 67 90.
        std::array<std::uint8_t, 7> identity{static_cast<std::uint8_t>(serial[0]),
                                             static_cast<std::uint8_t>(serial[1])};
        for (std::size_t i = 0; i < 5; ++i) {
            const char* first = serial.data() + 2 + 2 * i;
            std::uint8_t byte = 0;
            const auto [end, ec] = std::from_chars(first, first + 2, byte, 16);
            // Both digits must be used up; for "1G" the conversion succeeds with 1 but stops
            // early, and the end check catches it.
            if (ec != std::errc() || end != first + 2) return badSerial;
            identity[2 + i] = byte;
        }
        if (setup_.furtherUnits.size() >= MaxFurtherUnits) return "too many units";
        setup_.furtherUnits.push_back(identity);
        return {};
    }

    std::string Swap(const std::vector<std::string_view>& w) {
        if (w.size() != 2) return "swap MILLISECONDS|off expected";
        if (w[1] == "off") {
            // Clearing is needed because the default set-up already carries a delay.
            setup_.swapDelayMs.reset();
            return {};
        }
        std::uint32_t ms = 0;
        if (!Number(w[1], ms) || ms == 0 || ms > MaxSwapDelayMs)
            return "swap delay '" + std::string(w[1]) + "' is not 1 to 60000 ms or off";
        setup_.swapDelayMs = ms;
        return {};
    }

    SimulationSetup& setup_;
    std::map<std::string, ChipModel> models_;
    std::size_t faultEntries_ = 0;
};

}  // namespace

// Works on a private copy and stops at the first bad line. Empty text is valid and yields the
// default set-up.
bool ParseSimulationFile(std::string_view text, SimulationSetup& setup, std::string& error) {
    if (text.size() > MaxSimulationFileBytes) {
        error = "simulation file larger than 64 KB";
        return false;
    }
    SimulationSetup result = DefaultSimulation();
    Parser parser(result);
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break is still parsed, and a final line break does not
        // produce an extra empty line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Files with CR LF line ends are accepted; the CR goes before the length check and does
        // not count towards it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string problem;
        if (line.size() > MaxSimulationLineLength) {
            problem = "line longer than 256 characters";
        } else if (line.find('\0') != std::string_view::npos) {
            problem = "NUL character";
        } else {
            problem = parser.Line(line);
        }
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    setup = std::move(result);
    return true;
}

bool SimulationForSetting(const std::string& setting, SimulationSetup& setup, std::string& error) {
    // Done before the setting is examined, so the caller holds the default set-up even when false
    // is returned; loading leaves it unchanged on failure.
    setup = DefaultSimulation();
    std::string problem;
    if (setting.rfind("sim:", 0) == 0) {
        // Exactly "sim:" with nothing after it; otherwise everything from the fifth character on
        // is the path.
        if (setting.size() == 4) {
            problem = "no simulation file named";
        } else if (std::string refusal; !LoadSimulationFile(setting.substr(4), setup, refusal)) {
            problem = refusal.empty() ? "the simulation file was refused" : refusal;
        }
    } else if (setting != "sim") {
        problem = "not \"sim\" or \"sim:FILE\"";
    }
    if (problem.empty()) return true;
    error = "ORBELIN_PROGRAMMER=\"" + setting + "\": " + problem;
    return false;
}

bool LoadSimulationFile(const std::filesystem::path& path, SimulationSetup& setup, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path.string();
        return false;
    }
    // Checked before the buffer is allocated, so a huge file costs no memory. ParseSimulationFile
    // repeats the check for callers that pass text directly.
    if (size > MaxSimulationFileBytes) {
        error = "simulation file larger than 64 KB";
        return false;
    }
    // Binary mode keeps line ends untranslated, so the number of bytes read can match the file
    // size.
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Also catches a file that could not be opened, or that became shorter after its size was
    // taken.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        error = "cannot read " + path.string();
        return false;
    }
    return ParseSimulationFile(text, setup, error);
}

// Brings every module of one core to the state described, whatever its sockets held before. The
// set-up's further units are not handled here.
void ApplySimulation(const SimulationSetup& setup, ProgrammerCore& core) {
    for (int m = 0; m < SimModuleCount; ++m) {
        const auto i = static_cast<std::size_t>(m);
        core.SetModulePresent(m, setup.modulePresent[i]);
        if (setup.sockets[i]) {
            Chip chip(*setup.sockets[i]);
            // Protection belongs to the chip, so it is set before the chip is moved into the
            // socket; for an empty socket the flag has no effect.
            chip.SetProtected(setup.chipProtected[i]);
            core.InsertChip(m, std::move(chip));
        } else {
            core.RemoveChip(m);
        }
    }
    core.Inject(setup.faults);
    core.SetSwapDelay(setup.swapDelayMs);
}

}  // namespace sim
