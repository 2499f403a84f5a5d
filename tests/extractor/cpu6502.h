// A small NMOS 6502 interpreter for the loader tests: the documented
// instructions in binary mode (no decimal arithmetic, no interrupts: SEI and
// CLI change nothing, BRK and RTI are not run), over a
// flat 64 KB memory. The test drives it one instruction at a time and traps
// the addresses of the OS routines it stands in for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace testcpu {

// Runs 6502 machine code one instruction at a time against an array that holds program, data and
// stack together. A caller puts bytes in mem, sets pc and calls step() until it returns false or
// pc reaches an address the caller handles itself. step() picks the operation from the opcode,
// address() turns the operand bytes into a location and moves pc past them, and small helpers
// compute the result and the flags. Registers and memory are public, so a caller can act out a
// routine in place of ROM code and then leave it with returnFromSubroutine().
class Cpu6502 {
  public:
    // One entry for each 16-bit address, so no std::uint16_t index can fall outside it. It starts
    // as zeros.
    std::array<std::uint8_t, 0x10000> mem{};
    std::uint16_t pc = 0;
    std::uint8_t a = 0, x = 0, y = 0, sp = 0xFF;
    bool c = false, z = false, n = false, v = false;
    // Only the unknown-opcode path writes this and a later successful step() does not clear it, so
    // the return value of step() tells whether the current instruction ran.
    std::string fault;  ///< set when an instruction cannot be run

    // Low byte first. The second address is cut back to 16 bits, so a word at $FFFF takes its high
    // byte from $0000.
    std::uint16_t word(std::uint16_t at) const {
        return static_cast<std::uint16_t>(mem[at] | (mem[static_cast<std::uint16_t>(at + 1)] << 8));
    }
    // sp is eight bits wide and wraps from $00 to $FF, which keeps the stack inside $0100-$01FF
    // however deep it goes.
    void push(std::uint8_t b) { mem[0x100 + sp--] = b; }
    std::uint8_t pull() { return mem[0x100 + ++sp]; }
    // The high byte goes first, so the low byte ends up at the lower address and pullWord() gets
    // it back first.
    void pushWord(std::uint16_t w) {
        push(static_cast<std::uint8_t>(w >> 8));
        push(static_cast<std::uint8_t>(w));
    }
    std::uint16_t pullWord() {
        std::uint16_t lo = pull();
        return static_cast<std::uint16_t>(lo | (pull() << 8));
    }
    /// What RTS does: return to the address on the stack plus one.
    void returnFromSubroutine() { pc = static_cast<std::uint16_t>(pullWord() + 1); }

    /// Runs one instruction; false (with `fault` set) for an unknown opcode.
    bool step() {
        // Kept because fetch() moves pc on; the fault path needs the opcode's own address.
        const std::uint16_t at = pc;
        const std::uint8_t op = fetch();
        // clang-format off
        switch (op) {
            // Loads and stores.
            case 0xA9: case 0xA5: case 0xB5: case 0xAD: case 0xBD: case 0xB9: case 0xA1:
            case 0xB1:
                // An immediate operand is read through mem as well, since address() returns the
                // place of the operand byte itself. One line therefore serves each addressing mode
                // of the load.
                a = setNZ(mem[address(op)]);
                return true;
            case 0xA2: case 0xA6: case 0xB6: case 0xAE: case 0xBE:
                x = setNZ(mem[address(op)]);
                return true;
            case 0xA0: case 0xA4: case 0xB4: case 0xAC: case 0xBC:
                y = setNZ(mem[address(op)]);
                return true;
            case 0x85: case 0x95: case 0x8D: case 0x9D: case 0x99: case 0x81: case 0x91:
                mem[address(op)] = a;
                return true;
            case 0x86: case 0x96: case 0x8E:
                mem[address(op)] = x;
                return true;
            case 0x84: case 0x94: case 0x8C:
                mem[address(op)] = y;
                return true;
            // Arithmetic and logic.
            case 0x09: case 0x05: case 0x15: case 0x0D: case 0x1D: case 0x19: case 0x01:
            case 0x11:
                a = setNZ(a | mem[address(op)]);
                return true;
            case 0x29: case 0x25: case 0x35: case 0x2D: case 0x3D: case 0x39: case 0x21:
            case 0x31:
                a = setNZ(a & mem[address(op)]);
                return true;
            case 0x49: case 0x45: case 0x55: case 0x4D: case 0x5D: case 0x59: case 0x41:
            case 0x51:
                a = setNZ(a ^ mem[address(op)]);
                return true;
            case 0x69: case 0x65: case 0x75: case 0x6D: case 0x7D: case 0x79: case 0x61:
            case 0x71:
                add(mem[address(op)]);
                return true;
            case 0xE9: case 0xE5: case 0xF5: case 0xED: case 0xFD: case 0xF9: case 0xE1:
            case 0xF1:
                // Subtraction is addition of the complement, with carry set meaning no borrow.
                // With a = 5, operand 3 and carry set: 5 + $FC + 1 = $102, so a becomes 2 and
                // carry stays set.
                add(static_cast<std::uint8_t>(~mem[address(op)]));
                return true;
            case 0xC9: case 0xC5: case 0xD5: case 0xCD: case 0xDD: case 0xD9: case 0xC1:
            case 0xD1:
                compare(a, mem[address(op)]);
                return true;
            case 0xE0: case 0xE4: case 0xEC:
                compare(x, mem[address(op)]);
                return true;
            case 0xC0: case 0xC4: case 0xCC:
                compare(y, mem[address(op)]);
                return true;
            case 0xE6: case 0xF6: case 0xEE: case 0xFE: {
                // The address is worked out once and kept, because address() consumes operand
                // bytes: a second call for the write would read into the next instruction.
                std::uint16_t ea = address(op);
                mem[ea] = setNZ(static_cast<std::uint8_t>(mem[ea] + 1));
                return true;
            }
            case 0xC6: case 0xD6: case 0xCE: case 0xDE: {
                std::uint16_t ea = address(op);
                mem[ea] = setNZ(static_cast<std::uint8_t>(mem[ea] - 1));
                return true;
            }
            // Shifts and rotates, of A or of memory.
            case 0x0A: a = shift(a, 0x0A); return true;
            case 0x4A: a = shift(a, 0x4A); return true;
            case 0x2A: a = shift(a, 0x2A); return true;
            case 0x6A: a = shift(a, 0x6A); return true;
            case 0x06: case 0x16: case 0x0E: case 0x1E: case 0x46: case 0x56: case 0x4E:
            case 0x5E: case 0x26: case 0x36: case 0x2E: case 0x3E: case 0x66: case 0x76:
            case 0x6E: case 0x7E: {
                std::uint16_t ea = address(op);
                mem[ea] = shift(mem[ea], op);
                return true;
            }
            case 0x24: case 0x2C: {
                // N and V come straight from bits 7 and 6 of the memory byte; only Z depends on a,
                // which is left as it was.
                std::uint8_t m = mem[address(op)];
                z = (a & m) == 0;
                n = (m & 0x80) != 0;
                v = (m & 0x40) != 0;
                return true;
            }
            case 0xE8: x = setNZ(static_cast<std::uint8_t>(x + 1)); return true;
            case 0xCA: x = setNZ(static_cast<std::uint8_t>(x - 1)); return true;
            case 0xC8: y = setNZ(static_cast<std::uint8_t>(y + 1)); return true;
            case 0x88: y = setNZ(static_cast<std::uint8_t>(y - 1)); return true;
            // Transfers, stack and flags.
            case 0xAA: x = setNZ(a); return true;
            case 0xA8: y = setNZ(a); return true;
            case 0x8A: a = setNZ(x); return true;
            case 0x98: a = setNZ(y); return true;
            case 0xBA: x = setNZ(sp); return true;
            // Unlike the other transfers, this one leaves the flags alone.
            case 0x9A: sp = x; return true;
            case 0x48: push(a); return true;
            case 0x68: a = setNZ(pull()); return true;
            // Bits 4 and 5 are pushed as ones. The interrupt and decimal flags are not modelled,
            // so their bits are pushed as zero and ignored when pulled.
            case 0x08: push(static_cast<std::uint8_t>((n ? 0x80 : 0) | (v ? 0x40 : 0) | 0x30 |
                                                      (z ? 0x02 : 0) | (c ? 0x01 : 0)));
                return true;
            case 0x28: {
                std::uint8_t p = pull();
                n = (p & 0x80) != 0; v = (p & 0x40) != 0; z = (p & 0x02) != 0; c = (p & 0x01) != 0;
                return true;
            }
            case 0x18: c = false; return true;
            case 0x38: c = true; return true;
            case 0xB8: v = false; return true;
            case 0xD8: case 0xEA: case 0x58: case 0x78: return true;  // CLD, NOP, CLI, SEI
            // Jumps and branches.
            case 0x4C: pc = word(pc); return true;
            case 0x6C: {
                // A pointer at $30FF takes its low byte from $30FF and its high byte from $3000,
                // not $3100.
                std::uint16_t ptr = word(pc);
                // The NMOS chip does not carry into the high byte of the pointer.
                std::uint16_t hi = static_cast<std::uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0xFF));
                pc = static_cast<std::uint16_t>(mem[ptr] | (mem[hi] << 8));
                return true;
            }
            case 0x20: {
                std::uint16_t target = word(pc);
                // pc is at the first operand byte here, so pc + 1 is the last byte of the
                // instruction. A JSR at $2000 pushes $2002, and RTS adds one to resume at $2003.
                pushWord(static_cast<std::uint16_t>(pc + 1));
                pc = target;
                return true;
            }
            case 0x60: returnFromSubroutine(); return true;
            case 0x10: return branch(!n);
            case 0x30: return branch(n);
            case 0x50: return branch(!v);
            case 0x70: return branch(v);
            case 0x90: return branch(!c);
            case 0xB0: return branch(c);
            case 0xD0: return branch(!z);
            case 0xF0: return branch(z);
            default:
                // Both numbers are written in decimal. SED ($F8) ends here too, so code that asks
                // for decimal mode stops instead of getting binary sums.
                fault = "unknown opcode " + std::to_string(op) + " at " + std::to_string(at);
                // Leaves pc on the opcode that could not be run, so calling step() again fails in
                // the same way unless memory or pc is changed.
                pc = at;
                return false;
        }
        // clang-format on
    }

  private:
    std::uint8_t fetch() { return mem[pc++]; }
    std::uint16_t fetchWord() {
        std::uint16_t w = word(pc);
        pc = static_cast<std::uint16_t>(pc + 2);
        return w;
    }
    // Hands the value back so that a caller can store it and set the flags in one expression.
    std::uint8_t setNZ(std::uint8_t value) {
        z = value == 0;
        n = (value & 0x80) != 0;
        return value;
    }
    void add(std::uint8_t operand) {
        unsigned sum = a + operand + (c ? 1u : 0u);
        // Overflow means both inputs share a sign that the sum lacks. $50 + $50 = $A0 sets v but
        // not carry, as the sum is below $100.
        v = (~(a ^ operand) & (a ^ sum) & 0x80) != 0;
        c = sum > 0xFF;
        a = setNZ(static_cast<std::uint8_t>(sum));
    }
    /// ASL, LSR, ROL or ROR (told by the opcode's top three bits) of `value`.
    std::uint8_t shift(std::uint8_t value, std::uint8_t op) {
        // Saved first, because a rotate overwrites c with the bit shifted out before it uses the
        // old carry as the bit shifted in.
        const bool carryIn = c;
        unsigned result = 0;
        switch (op >> 5) {
            case 0:
                c = (value & 0x80) != 0;
                result = value << 1;
                break;  // ASL
            case 1:
                c = (value & 0x80) != 0;
                result = (value << 1) | (carryIn ? 1 : 0);
                break;  // ROL
            case 2:
                c = (value & 0x01) != 0;
                result = value >> 1;
                break;  // LSR
            default:
                c = (value & 0x01) != 0;
                result = (value >> 1) | (carryIn ? 0x80 : 0);
                break;  // ROR
        }
        return setNZ(static_cast<std::uint8_t>(result));
    }
    void compare(std::uint8_t reg, std::uint8_t operand) {
        // An unsigned comparison that changes flags only. For $10 against $20, c is false, and the
        // difference $F0 sets n and clears z.
        c = reg >= operand;
        setNZ(static_cast<std::uint8_t>(reg - operand));
    }
    bool branch(bool taken) {
        // The offset is fetched even when the branch is not taken, so pc passes it. It counts from
        // the next instruction: at $2000, an offset of $FE (-2) leads from $2002 back to $2000.
        auto offset = static_cast<std::int8_t>(fetch());
        if (taken) pc = static_cast<std::uint16_t>(pc + offset);
        return true;
    }
    /// A pointer in zero page; its high byte wraps round within zero page.
    std::uint16_t zeroPageWord(std::uint8_t zp) const {
        return static_cast<std::uint16_t>(mem[zp] | (mem[static_cast<std::uint8_t>(zp + 1)] << 8));
    }
    /// Effective address of the operand; immediate operands address
    /// themselves.
    std::uint16_t address(std::uint8_t op) {
        // clang-format off
        switch (op & 0x1F) {
            // The low five bits of the opcode select the mode: $A9 gives $09 and $A2 gives $02,
            // both immediate.
            case 0x09: case 0x00: case 0x02:  // immediate (#)
                return pc++;
            case 0x05: case 0x04: case 0x06:  // zero page
                return fetch();
            case 0x15: case 0x14: case 0x16: {  // zero page,X (zero page,Y for LDX/STX)
                std::uint8_t base = fetch();
                bool useY = op == 0xB6 || op == 0x96;
                // The sum is cut to eight bits and stays in zero page: base $F0 with an index of
                // $20 gives $10, not $0110.
                return static_cast<std::uint8_t>(base + (useY ? y : x));
            }
            case 0x0D: case 0x0C: case 0x0E:  // absolute
                return fetchWord();
            case 0x1D: case 0x1C: case 0x1E: {  // absolute,X (absolute,Y for LDX)
                std::uint16_t base = fetchWord();
                return static_cast<std::uint16_t>(base + (op == 0xBE ? y : x));
            }
            case 0x19:  // absolute,Y
                return static_cast<std::uint16_t>(fetchWord() + y);
            // The index is added before the pointer is read, so x selects which zero-page pointer
            // is used.
            case 0x01: {  // (zero page,X)
                return zeroPageWord(static_cast<std::uint8_t>(fetch() + x));
            }
            // Here y is added after the pointer is read, as a 16-bit sum that can carry into the
            // next page.
            case 0x11: {  // (zero page),Y
                return static_cast<std::uint16_t>(zeroPageWord(fetch()) + y);
            }
            default:
                return pc;
        }
        // clang-format on
    }
};

}  // namespace testcpu
