// Reading scene text in the test's own process, as the scene file "scene.ray"
// without the preprocessor: the first step of the statement tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/messages.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"

inline void ParseSceneText(const std::string& text) {
    std::string copy = text;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(f, nullptr);
    InputStream = f;
    InputFileName = "scene.ray";
    InputLine = 1;
    SymbolTableInit();
    ScannerRestart();
    ParseScene();
    InputStream = nullptr;
    std::fclose(f);
}
