#include "board_lines.h"

namespace vchip {

std::optional<LineModel> line_model_named(const std::string &name) {
    if (name == "two-transistors")
        return LineModel::two_transistors;
    if (name == "direct")
        return LineModel::direct;
    if (name == "usb-serial-jtag")
        return LineModel::usb_serial_jtag;
    return std::nullopt;
}

BoardLines::BoardLines(VirtualChip &chip, LineModel model) : chip_(chip), model_(model) {
    chip_.start_application();
}

bool BoardLines::set(bool dtr, bool rts) {
    // The USB controller gets one request per change; a request that repeats the lines as they
    // are is not sent on.
    if (dtr == dtr_ && rts == rts_)
        return false;
    dtr_ = dtr;
    rts_ = rts;
    switch (model_) {
    case LineModel::two_transistors:
        return set_pins(rts && !dtr, dtr && !rts);
    case LineModel::direct:
        return set_pins(rts, dtr);
    case LineModel::usb_serial_jtag:
        if (!rts) {
            download_flag_ = dtr;
            return false;
        }
        if (dtr)
            return false;
        if (download_flag_)
            chip_.reset();
        else
            chip_.start_application();
        return true;
    }
    return false;
}

bool BoardLines::set_pins(bool en_low, bool io0_low) {
    const bool rises = en_low_ && !en_low;
    if (en_low && !en_low_)
        chip_.hold_in_reset();
    en_low_ = en_low;
    if (!rises)
        return false;
    // The chip samples IO0 as EN rises: low is the download strap.
    if (io0_low)
        chip_.reset();
    else
        chip_.start_application();
    return true;
}

} // namespace vchip
