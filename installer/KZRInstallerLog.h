#pragma once

// The installer's log lines: each goes through the platform's log call (standard error) and to
// the system log. Standard output is never used, as it carries only the tool's result.
// format is a printf format; text from outside is passed as a "%s" value, never as the format.
void KZRInstallerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
