/* What happens to a chip when the host changes DTR and RTS: the board's reset circuit (two
 * cross-coupled transistors, or the lines wired straight to EN and IO0), or the chip's own
 * USB-Serial-JTAG controller, which reads the two lines as commands. */
#pragma once

#include "virtual_chip.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vchip {

enum class LineModel : std::uint8_t {
    two_transistors, ///< EN low only for RTS without DTR, IO0 low only for DTR without RTS
    direct,          ///< RTS to EN, DTR to IO0, both active low
    usb_serial_jtag, ///< the controller's table: (RTS, DTR) 0,0 clears the download flag,
                     ///< 0,1 sets it, 1,0 resets the chip into download mode when it is set
                     ///< and into the application otherwise, 1,1 does nothing
};

/** The model named "two-transistors", "direct" or "usb-serial-jtag". */
std::optional<LineModel> line_model_named(const std::string &name);

class BoardLines {
  public:
    /** Powers the chip up with both lines released: it boots its application. */
    BoardLines(VirtualChip &chip, LineModel model);

    /** The host set the lines to these states (true: asserted); true when that restarted the
     *  chip (into its ROM bootloader or its application). */
    bool set(bool dtr, bool rts);

  private:
    bool set_pins(bool en_low, bool io0_low);

    VirtualChip &chip_;
    LineModel model_;
    bool dtr_ = false, rts_ = false;
    bool en_low_ = false;
    bool download_flag_ = false;
};

} // namespace vchip
