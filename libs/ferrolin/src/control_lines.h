#pragma once

// DTR and RTS of an open serial port, switched together in one update of the port's native
// control-line record, so that lines changed together change at the same moment. Free of the
// toolkit, so the Windows unit compiles on its own.

#ifdef _WIN32
using NativePortHandle = void*;
#else
using NativePortHandle = int;
#endif

class ControlLines {
public:
    // Reads the port's current control-line record.
    explicit ControlLines(NativePortHandle port);

    // Writes the record back with DTR and RTS asserted (true) or released (false), every
    // other field as read. A port that refuses (a pseudo-terminal) is left as it is.
    void set(bool dtr, bool rts);
    // The same with RTS alone; DTR stays as read.
    void set_rts(bool rts);

private:
    NativePortHandle _port;
#ifdef _WIN32
    struct DeviceControlBlock {
        unsigned long length;
        unsigned long baud_rate;
        unsigned long flags;
        unsigned short reserved;
        unsigned short xon_limit;
        unsigned short xoff_limit;
        unsigned char byte_size;
        unsigned char parity;
        unsigned char stop_bits;
        char xon_char;
        char xoff_char;
        char error_char;
        char eof_char;
        char event_char;
        unsigned short reserved1;
    };
    DeviceControlBlock _record{};
#else
    int _record = 0;
#endif
};
