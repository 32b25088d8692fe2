#pragma once
// DSD bit rates carried by PCM-rate numbers (DSD-over-PCM carrier rates and codec sample rates).

#include <cstdint>

// The DSD bit rate per channel for a carrier rate: the five DoP carrier rates map to their DSD
// rates, any other value from 1 to 999999 is multiplied by 8, 0 and values of 1000000 and above
// (already a DSD bit rate) come back unchanged.
uint32_t DsdRateFromCarrierRate(uint32_t rate);
