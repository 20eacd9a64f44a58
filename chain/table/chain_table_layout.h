/* The version of the chain table's layout, as chain_table.h declares it; it changes with any change
   to that layout. chain-build writes it into every table it generates: the generated source then
   assembles only beside these declarations, and defines a symbol named for the version that the
   walk refers to. So a table written by a chain-build of another layout stops the build (at the
   assembler, or at the link for a table from before this check) instead of crashing the program.
   Plain preprocessor lines: the generated assembly source includes this file too. */
#ifndef CHAIN_TABLE_LAYOUT
#define CHAIN_TABLE_LAYOUT 2
#define CHAIN_TABLE_LAYOUT_SYMBOL chain_table_layout_2
#endif
