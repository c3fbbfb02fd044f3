// The one version string: the programs print it, CMake takes the project's version from it and a
// test holds both man pages to it.
#pragma once

/// The version of brisktone and brisktone-check.
#define BRISKTONE_VERSION "1.2a"
