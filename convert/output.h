// The converter's output: characters go to the output stream, or, while a
// definition is open, into the text held for the innermost one. A definition's
// text reaches its enclosing output at its end, behind the opening line that only
// then is known (list or grid).
#pragma once

#include <cstdio>
#include <string>

// Where text outside every definition goes (standard output by default).
void OutputBegin(FILE* stream);

void EmitChar(char c);
void EmitString(const std::string& text);
// The text and one space.
void EmitWord(const std::string& text);
// The number in the format "%g " (six significant digits, then a space).
void EmitNumber(double x);
void EmitVector(double x, double y, double z);
void EmitNewline();

// Opens a definition of that name; it is a list until a grid statement says
// otherwise.
void BeginDef(const std::string& name);
// Closes the innermost definition: its opening line, its text and the word "end"
// go to the enclosing output.
void EndDef();
// The innermost open definition becomes a list, or a grid of x by y by z cells;
// nothing happens outside every definition.
void DefList();
void DefGrid(int x, int y, int z);
// The number of definitions open.
size_t DefDepth();
// Drops every open definition with the text it held.
void DropDefs();

// A comment the converter writes itself (around a superquadric, which the
// current language lacks). While one is open, a comment copied from the input
// closes it first and opens it again after, since comments do not nest.
// Opening writes `opening` (which starts the comment) unless one is open already;
// closing writes its end.
void OpenOwnComment(const char* opening = "/* ");
void CloseOwnComment();
bool OwnCommentOpen();
