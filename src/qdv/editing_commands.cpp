/*
 * Declares the subcommands on the caller's CLI11 app and binds their options to fields of the
 * caller's EditingCommands. CLI11 keeps references to those fields and fills them when the command
 * line is parsed, after this function has returned, so the struct must stay in place until then.
 * The stored subcommand pointers let the caller tell which command was given.
 */
#include "editing_commands.h"

void add_editing_commands(CLI::App& app, EditingCommands& c) {
  c.update_command = app.add_subcommand(
      "update", "Put files in place of the members of their names, new ones at the end");
  c.update_command
      ->add_option("-C,--directory", c.update.directory, "Take PATHs and LIST lines beneath DIR")
      ->type_name("DIR");
  // Each -T takes one value; otherwise a vector option would go on to swallow the arguments after
  // it. In "-T names.txt a.qdv", a.qdv is left to be ARCHIVE.
  c.update_lists_option =
      c.update_command
          ->add_option("-T,--files-from", c.update_lists,
                       "Stored names, one a line (- for standard input), as for create")
          ->type_name("LIST")
          ->allow_extra_args(false);
  c.update_command->add_flag("--null", c.update.null_separated,
                             "LIST entries end in NUL bytes instead of newlines");
  c.update_command
      ->add_option("--exclude", c.update.exclude, "Leave out names matching a glob, as for list")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  c.update_command
      ->add_option("--exclude-from", c.update.exclude_from,
                   "Leave out names matching a glob of FILE, one a line")
      ->type_name("FILE")
      ->allow_extra_args(false);
  // Positionals fill in the order they are declared, so the first is ARCHIVE and the rest are
  // PATHs.
  c.update_command->add_option("ARCHIVE", c.update.archive, "The archive")->required();
  c.update_paths_option = c.update_command->add_option(
      "PATH", c.update_paths, "Files, or directories walked in byte order");

  c.delete_command = app.add_subcommand("delete", "Remove the members that match");
  c.delete_command->add_option("ARCHIVE", c.remove.archive, "The archive")->required();
  // Required, so a delete with no pattern ends as a usage error.
  c.delete_command->add_option("PATTERN", c.remove.patterns, "Names matching a glob, as for list")
      ->required();

  c.diff_command = app.add_subcommand(
      "diff", "Say which members differ between two archives, or an archive and a tree");
  c.diff_command
      ->add_option("-C,--directory", c.diff.directory,
                   "Compare with the tree beneath DIR, as extract writes it")
      ->type_name("DIR");
  c.diff_command->add_flag("--json", c.diff.json, "One JSON object a difference a line");
  c.diff_command->add_flag("-q,--quiet", c.diff.quiet, "Print nothing; the status says");
  c.diff_command->add_option("ARCHIVE", c.diff.archive, "The archive")->required();
  // Optional because -C can supply the other side; parsing alone accepts both or neither.
  c.diff_command->add_option("OTHER", c.diff.other, "The other archive (none with -C)");

  c.sum_command =
      app.add_subcommand("sum", "SHA-256 of each member, as sha256sum prints it, or check them");
  // MANIFEST is the option's own value: in "sum -c M A", A is the ARCHIVE.
  c.sum_command->add_option("-c,--check", c.sum.manifest, "Check the members against MANIFEST")
      ->type_name("MANIFEST");
  c.sum_command->add_option("ARCHIVE", c.sum.archive, "The archive")->required();
  c.sum_command->add_option("PATTERN", c.sum.patterns, "Only names matching a glob, as for list");
}
