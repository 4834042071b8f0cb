#pragma once

#include "ferrolin/bin.h"

#include <esp_loader.h>

#include <QList>

// The flash is compared with an image in pieces cut at its 64 KiB boundaries (the first and the
// last piece as long as the image leaves them), each by the chip's digest of its range. Pieces
// that hold the image already are neither erased nor written.

// The parts of `image` that must be written, in order: runs of adjoining pieces whose digest
// differs from the image's; all of `image` when it does not start at a sector boundary. Says how
// many pieces were kept and how many written. A digest that cannot be had is reported here.
esp_loader_error_t changed_parts(const Bin& image, QList<Bin>* parts);
