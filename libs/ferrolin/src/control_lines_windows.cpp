#include "control_lines.h"

// The two system calls of the port's device control block, declared here so that this unit
// needs no platform header.
extern "C" {
__declspec(dllimport) int __stdcall GetCommState(void* file, void* device_control_block);
__declspec(dllimport) int __stdcall SetCommState(void* file, void* device_control_block);
}

namespace {

// Positions of the two-bit DTR and RTS control modes in the block's flag word.
constexpr unsigned long dtr_control_shift = 4;
constexpr unsigned long rts_control_shift = 12;
constexpr unsigned long control_mode_mask = 0x3;
constexpr unsigned long control_disable = 0x0;
constexpr unsigned long control_enable = 0x1;

unsigned long with_control(unsigned long flags, unsigned long shift, bool on)
{
    const unsigned long mode = on ? control_enable : control_disable;
    return (flags & ~(control_mode_mask << shift)) | (mode << shift);
}

} // namespace

ControlLines::ControlLines(NativePortHandle port) : _port(port)
{
    static_assert(sizeof(DeviceControlBlock) == 28, "the device control block has 28 bytes");
    _record.length = sizeof(DeviceControlBlock);
    GetCommState(_port, &_record);
}

void ControlLines::set(bool dtr, bool rts)
{
    _record.flags = with_control(_record.flags, dtr_control_shift, dtr);
    set_rts(rts);
}

void ControlLines::set_rts(bool rts)
{
    _record.flags = with_control(_record.flags, rts_control_shift, rts);
    SetCommState(_port, &_record);
}
