/*
 * Reads the modem-line bits once, then edits and writes back that same record.
 */
#include "control_lines.h"

#include <sys/ioctl.h>

ControlLines::ControlLines(NativePortHandle port) : _port(port)
{
    ioctl(_port, TIOCMGET, &_record);
}

void ControlLines::set(bool dtr, bool rts)
{
    _record = dtr ? (_record | TIOCM_DTR) : (_record & ~TIOCM_DTR);
    // Its single ioctl carries the DTR change above together with RTS.
    set_rts(rts);
}

void ControlLines::set_rts(bool rts)
{
    _record = rts ? (_record | TIOCM_RTS) : (_record & ~TIOCM_RTS);
    ioctl(_port, TIOCMSET, &_record);
}
