#pragma once

// Registers the shell's embedded resources (":/small/resource/..."). The shell
// is a static library, so its resources are registered only when a program
// calls this; the entry point does so before anything reads them.
void initShellResources();
