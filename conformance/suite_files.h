// Files the suite writes where a user says: each one made new under a name of its own and renamed
// into place, so a link planted at a case's name is replaced, never followed, and a reader of the
// folder never sees half a file.
#pragma once

#include <string>

// Writes `bytes` as the file `name` in the open folder `folder`. Returns "" or what went wrong;
// on failure nothing is left of the new file and whatever stood at `name` stays.
std::string replace_file_in(int folder, const std::string &name, const std::string &bytes);

// The same for a path, in the folder it names (the current one for a bare name). Where something
// other than a regular file stands at the path (a link such as /dev/stdout, a device, a folder),
// it is refused, not replaced.
std::string replace_file(const std::string &path, const std::string &bytes);

// Why replace_file would refuse the path before it writes anything there; "" when it would not.
std::string unfit_for_a_file(const std::string &path);

// Opens the folder `name` in `parent` (-1: the current folder's), making it first where it is
// missing; a link there is refused, not followed. Returns the descriptor, or -1 with `problem` set.
int open_case_folder(int parent, const std::string &name, std::string &problem);
