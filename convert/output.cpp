/*
 * Text passes through EmitChar, which sends it to the stream when no definition is open and
 * otherwise to the text on top of the stack. EndDef pops a definition before writing it, so a
 * nested one moves outwards parent by parent and reaches the stream with the outermost. The
 * stream, the stack and the comment flag are shared state, which OutputBegin resets for each
 * conversion.
 */
#include "convert/output.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// One open definition. Its text grows as needed (the string doubles its room
// when full), so a definition of any size is held in one pass.
struct DefBuffer {
    std::string name;
    bool grid = false;
    int x = 0, y = 0, z = 0;
    std::string text;
};

FILE* outStream = stdout;
// The open definitions, the innermost last.
std::vector<DefBuffer> defStack;
bool ownComment = false;

[[noreturn]] void GrowFailed() {
    std::fputs("realloc failed!\n", stderr);
    std::exit(-1);
}

}  // namespace

void OutputBegin(FILE* stream) {
    outStream = stream != nullptr ? stream : stdout;
    defStack.clear();
    ownComment = false;
}

void EmitChar(char c) {
    if (defStack.empty()) {
        std::putc(c, outStream);
        return;
    }
    try {
        defStack.back().text.push_back(c);
    } catch (const std::bad_alloc&) {
        GrowFailed();
    }
}

void EmitString(const std::string& text) {
    for (char c : text) EmitChar(c);
}

void EmitWord(const std::string& text) {
    EmitString(text);
    EmitChar(' ');
}

void EmitNumber(double x) {
    // The longest results, such as "-1.79769e+308 ", take 14 characters, so the buffer has room to
    // spare.
    char text[32];
    std::snprintf(text, sizeof text, "%g ", x);
    for (const char* p = text; *p != '\0'; ++p) EmitChar(*p);
}

void EmitVector(double x, double y, double z) {
    EmitNumber(x);
    EmitNumber(y);
    EmitNumber(z);
}

void EmitNewline() { EmitChar('\n'); }

void BeginDef(const std::string& name) {
    try {
        DefBuffer def;
        def.name = name;
        defStack.push_back(std::move(def));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Out of memory allocating %d bytes.\n",
                     static_cast<int>(sizeof(DefBuffer) + name.size()));
        std::exit(1);
    }
}

void EndDef() {
    if (defStack.empty()) return;
    // Taken off the stack first, because the Emit calls below write to whatever is then on top.
    // For b inside a, the finished b is appended to a's text.
    DefBuffer def = std::move(defStack.back());
    defStack.pop_back();
    std::string opening = "name " + def.name;
    if (def.grid) {
        opening += " grid " + std::to_string(def.x) + " " + std::to_string(def.y) + " " +
                   std::to_string(def.z);
    } else {
        opening += " list";
    }
    EmitString(opening);
    EmitString(def.text);
    EmitWord("end");
}

void DefList() {
    // The cell counts may stay behind, since EndDef reads them only for a grid.
    if (!defStack.empty()) defStack.back().grid = false;
}

void DefGrid(int x, int y, int z) {
    if (defStack.empty()) return;
    DefBuffer& def = defStack.back();
    def.grid = true;
    def.x = x;
    def.y = y;
    def.z = z;
}

size_t DefDepth() { return defStack.size(); }

void DropDefs() { defStack.clear(); }

void OpenOwnComment(const char* opening) {
    // Openings are not counted: a second one writes nothing, and a single close ends the comment.
    if (ownComment) return;
    EmitString(opening);
    ownComment = true;
}

void CloseOwnComment() {
    if (!ownComment) return;
    EmitString("*/");
    ownComment = false;
}

bool OwnCommentOpen() { return ownComment; }
