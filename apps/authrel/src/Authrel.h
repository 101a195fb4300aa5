// authrel, the authentication bridge daemon: owns the coprocessor and serves
// its commands on TCP port 9690.
#pragma once

// Makes its process state its own, registers the streams, reads the options,
// opens the coprocessor and serves clients for ever.
[[noreturn]] void authrelMain(int argc, char* argv[]);
// Long options --hwId, --term, --numspidevs and --debugStream, each with an
// argument; only --debugStream (a redirect spec) acts.
void parseOptions(int argc, char* argv[]);
// Registers "cacp".
void registerAppDebugStreams();
