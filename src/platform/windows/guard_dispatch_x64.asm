; Control Flow Guard's dispatch default for 64-bit DLLs in the Visual C++
; ABI. Code compiled with /guard:cf makes each indirect call through the
; dispatch pointer of the load configuration record, with the target in RAX.
; Until the loader puts the system's checking dispatch there (in a process
; that enforces Control Flow Guard), the pointer holds this: a plain jump to
; the target, in executable code.

.CODE

quendleGuardDispatchNothing PROC PUBLIC
    jmp rax
quendleGuardDispatchNothing ENDP

END
