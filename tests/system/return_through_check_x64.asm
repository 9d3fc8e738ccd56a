; A protected function's epilogue as cl.exe writes it, for 64-bit code: the
; return value is in RAX before the stack cookie check is called, and must
; still be there after it.
;   unsigned long long quendleReturnThroughCheck(void)

EXTERN __security_cookie:QWORD
EXTERN __security_check_cookie:PROC

.CODE

quendleReturnThroughCheck PROC PUBLIC
    sub rsp, 28h                        ; the callee's home space, and alignment
    mov rax, 123456785EC0DE01h
    mov rcx, __security_cookie          ; the cookie as the frame saved it
    call __security_check_cookie
    add rsp, 28h
    ret
quendleReturnThroughCheck ENDP

END
