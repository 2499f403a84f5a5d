// Booting a disk image on the test CPU: the OS's part of a boot (the boot
// sectors to their load address, a call of the continuation), stand-ins for
// the OS disk routine and the serial I/O routine that serve the image's
// sectors, for the screen's reopening through CIO, and a keyboard that puts
// key codes into CH when the program reads it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "byteorder.h"
#include "container.h"
#include "cpu6502.h"
#include "test_support.h"

namespace loaderrun {

using testsupport::Bytes;

// OS locations the loaders use.
constexpr std::uint16_t kDskinv = 0xE453, kSiov = 0xE459, kCiov = 0xE456;
constexpr std::uint16_t kDdevic = 0x0300, kDunit = 0x0301, kDcomnd = 0x0302, kDstats = 0x0303;
constexpr std::uint16_t kDbuf = 0x0304, kDbyt = 0x0308, kDaux = 0x030A;
constexpr std::uint16_t kRunad = 0x02E0, kInitad = 0x02E2;
constexpr std::uint16_t kCh = 0x02FC, kSavmsc = 0x58, kRamtop = 0x6A;
constexpr std::uint16_t kIccom = 0x0342, kIcbal = 0x0344;
constexpr std::uint16_t kPortb = 0xD301, kTrig3 = 0xD013, kGintlk = 0x03FA, kBasicf = 0x03F8;
constexpr std::uint16_t kNmien = 0xD40E;
/// Where the screen editor puts the 40 x 24 text screen below RAMTOP.
constexpr std::uint16_t screenBelow(std::uint8_t ramtop) {
    return static_cast<std::uint16_t>((ramtop << 8) - 0x3C0);
}
// Where the emulated OS waits for the boot continuation to come back.
constexpr std::uint16_t kOsReturn = 0xC000;

/// The sectors of an image, 1 to `sectors`: sectors 1 to 3 of 128 bytes,
/// the others of `sectorSize` (the packed layout).
struct Disk {
    const Bytes* image = nullptr;
    std::size_t bodyOffset = 0;  ///< 16 for ATR, 0 for XFD
    std::uint32_t sectors = 0;
    std::uint32_t sectorSize = 128;

    /// An ATR image, as many sectors as its header's body length holds.
    static Disk atr(const Bytes& image) {
        const std::uint64_t body =
            static_cast<std::uint64_t>(bytes::getLe16(&image[2]) | (image[6] << 16)) *
            container::kParagraph;
        const std::uint32_t size = bytes::getLe16(&image[4]);
        const std::uint64_t count =
            size == 128 || body < 384 ? body / 128 : (body - 384) / size + 3;
        return {&image, container::kAtrHeaderSize, static_cast<std::uint32_t>(count), size};
    }
    static Disk xfd(const Bytes& image) {
        return {&image, 0, static_cast<std::uint32_t>(image.size() / 128)};
    }

    /// Bytes of sector `s`.
    std::uint32_t sizeOf(std::uint32_t s) const { return s <= 3 ? 128 : sectorSize; }

    /// Sector `s` (1-based), or null when the disk has no such sector.
    const std::uint8_t* sector(std::uint32_t s) const {
        if (s < 1 || s > sectors) return nullptr;
        const std::size_t offset =
            bodyOffset + (s <= 3 ? (static_cast<std::size_t>(s) - 1) * 128
                                 : 384 + (static_cast<std::size_t>(s) - 4) * sectorSize);
        if (offset + sizeOf(s) > image->size()) return nullptr;
        return image->data() + offset;
    }
};

enum class Outcome { kRan, kReturnedOk, kBootError, kFault, kTooLong, kWaitingForKey };

/// One call of CIO: the IOCB (X / 16) and its command.
struct CioCall {
    std::uint8_t iocb = 0;
    std::uint8_t command = 0;
    std::string device;  ///< for an open: the name at ICBAL, up to its $9B
};

struct Boot {
    testcpu::Cpu6502 cpu;
    std::vector<std::uint32_t> sectorsRead;
    Outcome outcome = Outcome::kFault;
    std::uint16_t stackAtEntry = 0;
    std::optional<std::uint16_t> jumpTarget;  ///< where the loader's JMP (RUNAD) went
    std::vector<std::uint16_t> initCalls;     ///< where each JMP (INITAD) went
    std::vector<CioCall> cioCalls;
    std::size_t keysTaken = 0;                   ///< keys the program read from CH
    std::array<std::uint8_t, 0x10000> before{};  ///< the memory when the boot began
};

struct BootOptions {
    /// Stop when the CPU gets here; unset: stop at the loader's JMP (RUNAD).
    std::optional<std::uint16_t> stopAt;
    std::optional<std::uint32_t> badSector;  ///< a sector whose read fails
    std::uint8_t fill = 0x00;                ///< the memory before the boot
    long maxSteps = 50'000'000;
    /// The machine, when given: PORTB $FF is a 400/800 or an XL/XE with
    /// BASIC out already; $FD an XL/XE that booted with BASIC in (RAMTOP
    /// $A0). Unset, the OS's locations hold `fill` too.
    std::optional<std::uint8_t> portb;
    std::uint8_t trig3 = 0x00;  ///< the cartridge line once BASIC is out
    /// Key codes for CH, one each time the program reads CH and finds none.
    std::vector<std::uint8_t> keys;
    /// A JMP (RUNAD) for which this says yes goes on (to the menu's own
    /// start, say), any other ends the boot.
    std::function<bool(const testcpu::Cpu6502&)> runThrough;
};

/// Boots `disk` the way the OS does: sector 1 tells the number of boot
/// sectors and their load address, those sectors go there one after another,
/// and the continuation at load address + 6 is called.
inline Boot boot(const Disk& disk, const BootOptions& options = {}) {
    Boot b;
    auto& cpu = b.cpu;
    cpu.mem.fill(options.fill);
    if (options.portb) {
        const bool basicIn = (*options.portb & 0x02) == 0;
        cpu.mem[kPortb] = *options.portb;
        cpu.mem[kTrig3] = basicIn ? 0x01 : options.trig3;
        cpu.mem[kGintlk] = cpu.mem[kTrig3];
        cpu.mem[kBasicf] = basicIn ? 0 : 1;
        cpu.mem[kNmien] = 0x40;
        cpu.mem[kRamtop] = basicIn ? 0xA0 : 0xC0;
        bytes::putLe16(&cpu.mem[kSavmsc], screenBelow(cpu.mem[kRamtop]));
        cpu.mem[kCh] = 0xFF;
    }
    const std::uint8_t* first = disk.sector(1);
    if (first == nullptr) {
        ADD_FAILURE() << "no sector 1";
        return b;
    }
    const std::uint16_t load = bytes::getLe16(first + 2);
    const std::uint16_t loadEnd = static_cast<std::uint16_t>(load + first[1] * 128);
    for (std::uint32_t s = 1; s <= first[1]; ++s) {
        const std::uint8_t* data = disk.sector(s);
        if (data == nullptr) {
            ADD_FAILURE() << "no boot sector " << s;
            return b;
        }
        for (std::size_t i = 0; i < 128; ++i) cpu.mem[load + (s - 1) * 128 + i] = data[i];
    }
    cpu.mem[kOsReturn] = 0x00;
    cpu.pushWord(kOsReturn - 1);
    b.stackAtEntry = cpu.sp;
    cpu.pc = static_cast<std::uint16_t>(load + 6);
    b.before = cpu.mem;

    for (long steps = 0; steps < options.maxSteps; ++steps) {
        if (options.stopAt && cpu.pc == *options.stopAt) {
            b.outcome = Outcome::kRan;
            return b;
        }
        const bool inLoader = cpu.pc >= load && cpu.pc < loadEnd;
        if (!options.stopAt && inLoader && cpu.mem[cpu.pc] == 0x6C &&
            cpu.word(static_cast<std::uint16_t>(cpu.pc + 1)) == kRunad &&
            !(options.runThrough && options.runThrough(cpu))) {
            b.jumpTarget = cpu.word(kRunad);
            b.outcome = Outcome::kRan;
            return b;
        }
        if (inLoader && cpu.mem[cpu.pc] == 0x6C &&
            cpu.word(static_cast<std::uint16_t>(cpu.pc + 1)) == kInitad)
            b.initCalls.push_back(cpu.word(kInitad));
        if (cpu.mem[cpu.pc] == 0xAD && cpu.word(static_cast<std::uint16_t>(cpu.pc + 1)) == kCh &&
            cpu.mem[kCh] == 0xFF) {
            if (b.keysTaken == options.keys.size()) {
                b.outcome = Outcome::kWaitingForKey;
                return b;
            }
            cpu.mem[kCh] = options.keys[b.keysTaken++];
        }
        if (cpu.pc == kCiov) {
            CioCall call{static_cast<std::uint8_t>(cpu.x / 16), cpu.mem[kIccom + cpu.x], {}};
            if (call.command == 0x03) {
                for (std::uint16_t at = cpu.word(static_cast<std::uint16_t>(kIcbal + cpu.x));
                     cpu.mem[at] != 0x9B && call.device.size() < 16; ++at)
                    call.device += static_cast<char>(cpu.mem[at]);
                // The screen editor opens its screen below RAMTOP.
                if (call.device == "E:")
                    bytes::putLe16(&cpu.mem[kSavmsc], screenBelow(cpu.mem[kRamtop]));
            }
            b.cioCalls.push_back(call);
            cpu.y = 1;
            cpu.n = false;
            cpu.z = false;
            cpu.returnFromSubroutine();
            continue;
        }
        if (cpu.pc == kOsReturn) {
            b.outcome = cpu.c ? Outcome::kBootError : Outcome::kReturnedOk;
            return b;
        }
        if (cpu.pc == kDskinv || cpu.pc == kSiov) {
            const bool siov = cpu.pc == kSiov;
            std::uint32_t s = cpu.word(kDaux);
            b.sectorsRead.push_back(s);
            const std::uint8_t* data = disk.sector(s);
            // DSKINV sets the device, the direction and the length itself.
            const std::uint32_t size = siov ? disk.sizeOf(s) : 128;
            bool ok = cpu.mem[kDcomnd] == 0x52 && cpu.mem[kDunit] == 1 && data != nullptr &&
                      s != options.badSector;
            if (siov)
                ok = ok && cpu.mem[kDdevic] == 0x31 && cpu.mem[kDstats] == 0x40 &&
                     cpu.word(kDbyt) == size;
            if (ok) {
                std::uint16_t buffer = cpu.word(kDbuf);
                for (std::size_t i = 0; i < size; ++i)
                    cpu.mem[static_cast<std::uint16_t>(buffer + i)] = data[i];
            }
            cpu.y = cpu.mem[kDstats] = ok ? 0x01 : 0x8A;
            cpu.n = !ok;
            cpu.z = false;
            cpu.returnFromSubroutine();
            continue;
        }
        if (!cpu.step()) {
            ADD_FAILURE() << cpu.fault;
            return b;
        }
    }
    b.outcome = Outcome::kTooLong;
    return b;
}

/// A binary-load segment: start, end, data.
inline Bytes segment(std::uint16_t start, const Bytes& data) {
    Bytes s(4);
    bytes::putLe16(s.data(), start);
    bytes::putLe16(s.data() + 2, static_cast<std::uint32_t>(start + data.size() - 1));
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

inline Bytes word(std::uint16_t w) {
    return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)};
}

inline Bytes append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// A binary-load file of exactly `size` bytes (size >= 7): segments of
/// `chunk` pattern bytes at `address`, then one at `lastAddress` that takes
/// what remains.
inline Bytes binaryLoadOfSize(std::size_t size, std::size_t chunk, std::uint16_t address,
                              std::uint16_t lastAddress) {
    Bytes file = {0xFF, 0xFF};
    std::uint32_t seed = 1;
    while (size - file.size() > chunk + 4 + 4 + 1)
        file = append(file, segment(address, testsupport::patternBytes(chunk, seed++)));
    return append(file,
                  segment(lastAddress, testsupport::patternBytes(size - file.size() - 4, seed)));
}

/// The text screen at SAVMSC: 24 rows of 40 characters in ASCII, and the
/// same rows with every character that is not shown inverse as a blank.
struct Screen {
    std::vector<std::string> rows;
    std::vector<std::string> inverse;
};

inline Screen screen(const testcpu::Cpu6502& cpu) {
    Screen shown;
    const std::uint16_t base = cpu.word(kSavmsc);
    for (int row = 0; row < 24; ++row) {
        std::string text, inverse;
        for (int column = 0; column < 40; ++column) {
            const std::uint8_t code = cpu.mem[static_cast<std::uint16_t>(base + row * 40 + column)];
            const std::uint8_t plain = code & 0x7F;
            // Screen codes: $00-$3F are ATASCII $20-$5F, $40-$5F are $00-$1F.
            const char c = static_cast<char>(plain < 0x40   ? plain + 0x20
                                             : plain < 0x60 ? plain - 0x40
                                                            : plain);
            text += c;
            inverse += (code & 0x80) ? c : ' ';
        }
        shown.rows.push_back(text);
        shown.inverse.push_back(inverse);
    }
    return shown;
}

/// A program on the PATH, as the shell would find it.
inline std::optional<std::filesystem::path> findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

/// What ca65 and ld65 make of `source` with the linker file `config`
/// (includes looked up in `includeDir`); `skipped` when cc65 is not
/// installed.
struct Assembly {
    bool skipped = false;
    Bytes bytes;
};

inline Assembly assemble(const std::filesystem::path& source, const std::filesystem::path& config,
                         const std::filesystem::path& includeDir) {
    Assembly result;
    auto ca65 = findInPath("ca65");
    auto ld65 = findInPath("ld65");
    if (!ca65 || !ld65) {
        result.skipped = true;
        return result;
    }
    testsupport::TempDir dir;
    auto as = testsupport::run(ca65->string(), {"-I", includeDir.string(), "-o",
                                                (dir / "out.o").string(), source.string()});
    EXPECT_EQ(as.exitCode, 0) << as.out << as.err;
    auto ld = testsupport::run(
        ld65->string(),
        {"-C", config.string(), "-o", (dir / "out.bin").string(), (dir / "out.o").string()});
    EXPECT_EQ(ld.exitCode, 0) << ld.out << ld.err;
    if (as.exitCode == 0 && ld.exitCode == 0) result.bytes = testsupport::readFile(dir / "out.bin");
    return result;
}

}  // namespace loaderrun
