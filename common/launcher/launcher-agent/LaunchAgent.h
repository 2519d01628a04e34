#pragma once

// The launch agent's work: runs the launcher once for every command file in the launch folder that
// its writer recorded for this user.
//
// The launch folder must be as the installation makes it (see launchFolderFault); any other is
// left unread. It is shared by every user and never listed: the agent learns its files from their
// writers' records (CommandFileRecord.h), root's (the files root gave this user, and those root
// kept, which every user's agent runs) and this user's own, each bounded, so its time and memory
// do not grow with what another user puts in the folder. A recorded name counts only while it
// holds the very file recorded, and only files that this user could have written are run: regular
// files (no link followed), of at most kMaximumCommandFileSize bytes, owned by this user or by
// root, writable by their owner alone and with no second name. Every other one is left in place,
// unrun, and makes nothing run again; one log line per run gives their number.
//
// Each file runs at most once for this user, taken before it runs: a file of this user's, whether
// a command or not UTF-8 text, is removed (when that fails, the trace and standard error say so
// and the file is recorded like root's); root's files, which the sticky folder keeps every user
// from removing, are recorded as run in the user's own records (RanCommandFiles) and skipped by
// every later pass. Root's files are removed by root's launcher client once they are older than
// kRootCommandFileLifetime (see writeLauncherCommandFile), and their records go with them.

// Exit status when the manager's application, or the launcher inside it, cannot be found; the
// folder is left untouched.
inline constexpr int kManagerApplicationMissing = 255;

// Larger files are no command of ours.
inline constexpr long kMaximumCommandFileSize = 256 * 1024;

// One pass over the recorded files, then further passes for files recorded during it, until a
// pass finds no new file of this user's or root's. Answers the program's exit status: 0, or kManagerApplicationMissing.
int runLaunchAgent();
