// Where the running program and this library lie on disk, for the files the
// virtual card looks for beside them (the card map).
#pragma once

#include <string>

namespace kynsim {

// The folder of the running program's executable, without a trailing
// separator; empty when the system does not say.
std::string ProgramFolder();

// The folder of the file this library was loaded from, as the loader found it
// (a drop-in folder, not where a link in it points); empty when unknown.
std::string LibraryFolder();

// folder + the system's separator + name; name alone when folder is empty.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace kynsim
