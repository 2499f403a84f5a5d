// Booting a disk image on the test CPU: the OS's part of a boot (the boot
// sectors to their load address, a call of the continuation) and a stand-in
// for the OS disk routine that serves the image's sectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "byteorder.h"
#include "container.h"
#include "cpu6502.h"
#include "test_support.h"

namespace loaderrun {

using testsupport::Bytes;

// OS locations the loader uses.
constexpr std::uint16_t kDskinv = 0xE453;
constexpr std::uint16_t kDunit = 0x0301, kDcomnd = 0x0302, kDstats = 0x0303;
constexpr std::uint16_t kDbuf = 0x0304, kDaux = 0x030A;
constexpr std::uint16_t kRunad = 0x02E0, kInitad = 0x02E2;
// Where the emulated OS waits for the boot continuation to come back.
constexpr std::uint16_t kOsReturn = 0xC000;

/// The sectors of an image of 128-byte sectors, 1 to `sectors`.
struct Disk {
    const Bytes* image = nullptr;
    std::size_t bodyOffset = 0;  ///< 16 for ATR, 0 for XFD
    std::uint32_t sectors = 0;

    /// An ATR image, as many sectors as its header's body length holds.
    static Disk atr(const Bytes& image) {
        const std::uint64_t body =
            static_cast<std::uint64_t>(bytes::getLe16(&image[2]) | (image[6] << 16)) *
            container::kParagraph;
        return {&image, container::kAtrHeaderSize, static_cast<std::uint32_t>(body / 128)};
    }
    static Disk xfd(const Bytes& image) {
        return {&image, 0, static_cast<std::uint32_t>(image.size() / 128)};
    }

    /// Sector `s` (1-based), or null when the disk has no such sector.
    const std::uint8_t* sector(std::uint32_t s) const {
        const std::size_t offset = bodyOffset + (static_cast<std::size_t>(s) - 1) * 128;
        if (s < 1 || s > sectors || offset + 128 > image->size()) return nullptr;
        return image->data() + offset;
    }
};

enum class Outcome { kRan, kReturnedOk, kBootError, kFault, kTooLong };

struct Boot {
    testcpu::Cpu6502 cpu;
    std::vector<std::uint32_t> sectorsRead;
    Outcome outcome = Outcome::kFault;
    std::uint16_t stackAtEntry = 0;
    std::optional<std::uint16_t> jumpTarget;  ///< where the loader's JMP (RUNAD) went
};

struct BootOptions {
    /// Stop when the CPU gets here; unset: stop at the loader's JMP (RUNAD).
    std::optional<std::uint16_t> stopAt;
    std::optional<std::uint32_t> badSector;  ///< a sector whose read fails
    std::uint8_t fill = 0x00;                ///< the memory before the boot
    long maxSteps = 50'000'000;
};

/// Boots `disk` the way the OS does: sector 1 tells the number of boot
/// sectors and their load address, those sectors go there one after another,
/// and the continuation at load address + 6 is called.
inline Boot boot(const Disk& disk, const BootOptions& options = {}) {
    Boot b;
    auto& cpu = b.cpu;
    cpu.mem.fill(options.fill);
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

    for (long steps = 0; steps < options.maxSteps; ++steps) {
        if (options.stopAt && cpu.pc == *options.stopAt) {
            b.outcome = Outcome::kRan;
            return b;
        }
        if (!options.stopAt && cpu.pc >= load && cpu.pc < loadEnd && cpu.mem[cpu.pc] == 0x6C &&
            cpu.word(static_cast<std::uint16_t>(cpu.pc + 1)) == kRunad) {
            b.jumpTarget = cpu.word(kRunad);
            b.outcome = Outcome::kRan;
            return b;
        }
        if (cpu.pc == kOsReturn) {
            b.outcome = cpu.c ? Outcome::kBootError : Outcome::kReturnedOk;
            return b;
        }
        if (cpu.pc == kDskinv) {
            std::uint32_t s = cpu.word(kDaux);
            b.sectorsRead.push_back(s);
            const std::uint8_t* data = disk.sector(s);
            bool ok = cpu.mem[kDcomnd] == 0x52 && cpu.mem[kDunit] == 1 && data != nullptr &&
                      s != options.badSector;
            if (ok) {
                std::uint16_t buffer = cpu.word(kDbuf);
                for (std::size_t i = 0; i < 128; ++i)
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

}  // namespace loaderrun
