#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

// What a function writes to file descriptor 2, for death-test children, where
// GoogleTest's own capture is already in use.
template<typename Function>
std::string standardErrorOf(const Function& function)
{
    FILE* file = tmpfile();
    int saved = dup(2);
    dup2(fileno(file), 2);
    function();
    dup2(saved, 2);
    close(saved);
    std::string text;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;)
        text.push_back(static_cast<char>(c));
    fclose(file);
    return text;
}
