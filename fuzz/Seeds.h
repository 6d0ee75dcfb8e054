#pragma once
#include <string>
#include <vector>

#include "Bytes.h"

namespace orrindale::fuzz {

struct Seed {
    std::string name;  // a file name
    Bytes bytes;
};

// Starting inputs for the HTTP exchange (in its input layout): the cases of
// the tests' table (HttpCases.h), alone, in pairs on one connection, and in
// pieces.
std::vector<Seed> HttpSeeds();

// Starting inputs for the response reader (in its input layout): the same
// responses, each read in pieces of another size.
std::vector<Seed> ReaderSeeds();

// Starting inputs for the header check and the decoder: pictures of every kind
// the fixtures make, cut short in several places, and bodies that are no JPEG.
std::vector<Seed> PictureSeeds();

}  // namespace orrindale::fuzz
