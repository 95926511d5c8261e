// The table images compiled into the program (see textkeys/ucdata.h for
// their layout). textkeys/ucdata_images.cpp is written by
// textkeys/gen/gen_ucdata.py; do not edit it by hand.
#pragma once

#include <cstddef>

extern const unsigned char casecmp_dat[];
extern const std::size_t casecmp_dat_size;
extern const unsigned char utf8type_dat[];
extern const std::size_t utf8type_dat_size;
