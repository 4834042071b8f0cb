// The two common board circuits between a serial port's DTR and RTS and the chip's EN and IO0
// pins, for the tests of the line sequences.
#pragma once

// What a board's circuit makes of the two lines (true: asserted, the pin driven low).
struct Pins {
    bool en_low;
    bool io0_low;
};
using Wiring = Pins (*)(bool dtr, bool rts);

// Two cross-coupled transistors: EN low only for RTS without DTR, IO0 low only for DTR without
// RTS; both or neither leave the chip alone.
inline Pins two_transistors(bool dtr, bool rts)
{
    return {rts && !dtr, dtr && !rts};
}

// RTS straight to EN, DTR to IO0, both active low.
inline Pins direct(bool dtr, bool rts)
{
    return {rts, dtr};
}
