/* The two system services of the trial, per mode. */
#ifndef TRIAL_SYS_H
#define TRIAL_SYS_H

#include <stdint.h>

void trial_write(const char *bytes, uint32_t size);

#endif
