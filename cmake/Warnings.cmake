function(t46_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wconversion -Wimplicit-fallthrough -Woverloaded-virtual)
endfunction()
