#!/usr/bin/env bash
# Trust cases: no job lost, no failed print reported as printed. Every case
# runs the real gelvane against real files, FIFOs, /dev/full, a small file
# system (a private tmpfs where a user namespace can mount one, else a
# file-size limit), concurrent runs and memory limits.
#
#   tests/trust.sh GELVANE            the cases (bounded: the test command runs them)
#   tests/trust.sh --figures GELVANE  time and peak memory of a 100 MB print
#                                     file, of a 5 GB sparse one and of an
#                                     endless pipe
#
# TRUST_SANITIZED=1 skips the memory-limit cases (a sanitizer reserves more
# address space than any limit would leave).
set -u

figures=0
if [ "${1:-}" = --figures ]; then
    figures=1
    shift
fi
G=$(realpath "${1:?usage: trust.sh [--figures] GELVANE}")
root=$(mktemp -d "${TMPDIR:-/tmp}/gelvane-trust.XXXXXX")
trap 'rm -rf "$root"' EXIT
failures=0
passes=0

pass() { passes=$((passes + 1)); }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# expect DESCRIPTION COMMAND...: the command must succeed.
expect() {
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}
# A fresh directory for one case; the shell works inside it.
scene() {
    local d
    d=$(mktemp -d "$root/case.XXXXXX")
    cd "$d" || exit 2
}
# run ARGS...: gelvane with its status in $st and its error stream in $err.
run() {
    "$G" "$@" >stdout.txt 2>stderr.txt
    st=$?
    err=$(cat stderr.txt)
}

# A one-page PCL job of about 31 KB of printer bytes (every row holds dots),
# marked by its PREPAGE string so that its output can be found.
job() { # job MARK [HEIGHT]
    printf '\033PRWIDTH=800:HEIGHT=%d:FORMAT=PCL:BINARY=TRUE:PREPAGE=<%s>\033\\' "${2:-400}" "$1"
    printf '\033R0;0;800;%dL\033R800;0;0;%dL' "${2:-400}" "${2:-400}"
}
# A job of N small pages, about 1.7 KB of printer bytes a page.
pages() { # pages N
    printf '\033PRWIDTH=800:HEIGHT=16:FORMAT=PCL:BINARY=TRUE\033\\'
    local i
    for ((i = 0; i < $1; i++)); do printf '\033R0;0;800;16LP%d\f' "$i"; done
}

# ---------------------------------------------------------------- figures
if [ $figures = 1 ]; then
    cd "$root" || exit 2
    measure() { # measure LABEL FILE [OPTIONS...]
        local label=$1 file=$2 t
        shift 2
        /usr/bin/time -o time.txt -f '%e s, peak %M KB' "$G" "$@" /o out.bin "$file" >/dev/null 2>err.txt
        t="status $?, $(cat time.txt)"
        echo "$label: $(stat -c %s "$file") bytes in, $(stat -c %s out.bin) bytes out, $t $(cat err.txt)"
    }
    # 100 MB of page content: a thousand A4-sized 100 dpi PCL pages (four
    # bands each), each with 100 KB of text, lines and boxes.
    {
        printf '\033PRWIDTH=8270:HEIGHT=11690:XRES=10:YRES=10:FORMAT=PCL:BINARY=TRUE\033\\'
        python3 - <<'EOF'
import sys
page = []
for i in range(1500):
    x, y = (i * 397) % 7800, (i * 7919) % 11300
    page.append(f"\033R{x};{y}MLine {i} of the page, some words")
    page.append(f"\033R{x};{y};{(x * 3) % 8200};{(y * 5) % 11600}L")
    if i % 50 == 0:
        page.append(f"\033R{i % 8}H\033R{x};{y};{x + 300};{y + 200}B")
page = "".join(page) + "\f"
n = 0
while n < 100_000_000:
    sys.stdout.write(page)
    n += len(page)
EOF
    } >big100.prn
    measure "100 MB print file" big100.prn
    # 5 GB, nearly all of it a hole: one page, 5 GB of zero bytes (ignored
    # by the reader), then a page past every 32-bit position.
    { job A 40; printf '\f'; } >sparse.prn
    truncate -s 5G sparse.prn
    printf '\033R0;0;800;40LPAST 5G\f' >>sparse.prn
    measure "5 GB sparse print file, 4 bands a page" sparse.prn /p 4
    # The first page, the one past 5 GB, and the empty one after its form feed.
    echo "pages printed from it: $(grep -ao '<A>' out.bin | wc -l) of 3"
    # An endless pipe: refused at the stated cap, a quarter of memory, and
    # the peak holds it.
    /usr/bin/time -o time.txt -f '%e s, peak %M KB' "$G" /o out.bin /dev/zero >/dev/null 2>err.txt
    echo "/dev/zero as input: status $?, $(cat time.txt), of $(awk '/MemTotal/ {print $2}' /proc/meminfo) KB: $(cat err.txt)"
    exit 0
fi

# ------------------------------------------- output failed: nothing deleted
scene
job A >a.prn
run /d /o /dev/full a.prn
expect "/o /dev/full: status 1" [ $st = 1 ]
expect "/o /dev/full: message" [ "$err" = "gelvane error: Error writing output file /dev/full." ]
expect "/o /dev/full: job kept" [ -f a.prn ]
GELVANE_PRINTER=/dev/full run /d a.prn
expect "printer /dev/full: status 1 and message" [ $st = 1 -a "$err" = "gelvane error: Error writing printer device /dev/full." ]
expect "printer /dev/full: job kept" [ -f a.prn ]
run /c 3 /d /o /dev/full a.prn
expect "/c 3 /d to /dev/full: job kept" [ $st = 1 -a -f a.prn ]
for n in 1 2 3; do job Q$n >print00$n.tmp; done
GELVANE_PRINTER=/dev/full run
expect "queue to /dev/full: status 1" [ $st = 1 ]
expect "queue to /dev/full: every job kept" [ -f print001.tmp -a -f print002.tmp -a -f print003.tmp ]

# A full file system: a's bytes all arrive, b is cut short, c never starts.
scene
for n in a b c; do job $n >$n.prn; done
mkdir small
smallfs="a 48 KB tmpfs"
if unshare -rm sh -c 'mount -t tmpfs -o size=48k tmpfs small' 2>/dev/null; then
    unshare -rm sh -c 'mount -t tmpfs -o size=48k tmpfs small && exec "$@"' sh \
        "$G" /d /o small/out a.prn b.prn c.prn >stdout.txt 2>stderr.txt
    st=$?
    err=$(cat stderr.txt)
else
    smallfs="a 48 KB file-size limit"
    (ulimit -f 48 && exec "$G" /d /o small/out a.prn b.prn c.prn) >stdout.txt 2>stderr.txt
    st=$?
    err=$(cat stderr.txt)
fi
expect "$smallfs: status 1 and message" [ $st = 1 -a "$err" = "gelvane error: Error writing output file small/out." ]
expect "$smallfs: the job that arrived is deleted" [ ! -e a.prn ]
expect "$smallfs: the job cut short and the one never written are kept" [ -f b.prn -a -f c.prn ]

# A FIFO whose reader leaves: EPIPE is a write error, whether SIGPIPE was
# ignored by the caller or not, and the run stops at once, with the band
# workers drawing and, from three threads on, the reading thread reading:
# the page after the first is 4 GB, nearly all of it a hole, and reading
# it through would take seconds.
scene
{
    printf '\033PRWIDTH=2400:HEIGHT=3200:FORMAT=PCL:BINARY=TRUE\033\\'
    for ((y = 0; y <= 3200; y += 40)); do printf '\033R0;%d;2400;%dL' $y $((3200 - y)); done
    printf '\f'
} >p.prn
truncate -s 4G p.prn
printf '\033R0;0;800;40LPAST 4G\f' >>p.prn
mkfifo fifo
for threads in 2 4; do
    for sigpipe in ignored default; do
        timeout 60 sh -c 'head -c 100 <fifo >/dev/null' &
        start=$(date +%s%N)
        if [ $sigpipe = ignored ]; then
            (trap '' PIPE && GELVANE_THREADS=$threads exec "$G" /d /o fifo p.prn) >stdout.txt 2>stderr.txt
        else
            GELVANE_THREADS=$threads "$G" /d /o fifo p.prn >stdout.txt 2>stderr.txt
        fi
        st=$?
        took=$((($(date +%s%N) - start) / 1000000))
        err=$(cat stderr.txt)
        wait
        what="dead FIFO, $threads threads, SIGPIPE $sigpipe"
        expect "$what: status 1 and message" [ $st = 1 -a "$err" = "gelvane error: Error writing output file fifo." ]
        expect "$what: job kept" [ -f p.prn ]
        expect "$what: stopped at once ($took ms)" [ $took -lt 2000 ]
    done
done

# ------------------------------------- printers that must confirm the job
# A listener on a loopback port; it writes the port to FILE.port and acts
# as MODE says: "read" takes every byte into FILE.N (one file a connection)
# and closes; "shut" shuts its side at once and never reads; "hold" keeps
# the line open and never reads; "slow" reads a little, then nothing.
cat >"$root/listener.py" <<'EOF'
import socket, sys, time
mode, out = sys.argv[1], sys.argv[2]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
with open(out + ".port.tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
import os
os.rename(out + ".port.tmp", out + ".port")
n = 0
while True:
    c, _ = s.accept()
    if mode == "shut":
        c.shutdown(socket.SHUT_WR)
        time.sleep(60)
    elif mode == "hold":
        time.sleep(60)
    elif mode == "slow":
        c.recv(1000)
        time.sleep(60)
    else:
        with open("%s.%03d" % (out, n), "wb") as f:
            while True:
                d = c.recv(65536)
                if not d:
                    break
                f.write(d)
        c.close()
        n += 1
EOF
# listen MODE NAME: starts a listener; its port in $port, its pid in $lpid.
listen() {
    python3 "$root/listener.py" "$1" "$2" &
    lpid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [ -e "$2.port" ] && break
        sleep 0.05
    done
    port=$(cat "$2.port")
}
# Runs a program with SIGINT and SIGTERM at their defaults, as a terminal
# gives them (a shell's background job ignores SIGINT).
cat >"$root/defaults.py" <<'EOF'
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
signal.signal(signal.SIGTERM, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])
EOF

# A printer that takes nothing, or stops taking bytes: a failure within the
# bound, said while it waits, and the job kept.
scene
job B 24000 >big.prn  # about 1.9 MB of printer bytes
for mode in shut hold slow; do
    listen $mode $mode
    cp big.prn j.prn
    SECONDS=0
    GELVANE_TIMEOUT=2 GELVANE_PRINTER=socket://127.0.0.1:$port run /d j.prn
    took=$SECONDS
    kill $lpid 2>/dev/null
    wait $lpid 2>/dev/null
    expect "socket printer that $mode: status 1, job kept" [ $st = 1 -a -f j.prn ]
    expect "socket printer that $mode: gave up within the bound ($took s)" [ $took -le 6 ]
    expect "socket printer that $mode: said it waited, then why it failed" \
        [ "$(head -n 1 stderr.txt)" = "gelvane: waiting for socket://127.0.0.1:$port to take data" ] &&
        expect "socket printer that $mode: the failure names the printer" \
            grep -q "^gelvane error: Error writing printer device socket://127.0.0.1:$port: the printer" stderr.txt
done
listen read good
cp big.prn j.prn
GELVANE_PRINTER=socket://127.0.0.1:$port run /d j.prn
expect "socket printer that reads all: status 0, job deleted" [ $st = 0 -a -z "$err" -a ! -e j.prn ]
expect "socket printer that reads all: every byte" cmp -s good.000 <("$G" /o /dev/stdout big.prn)
kill $lpid
wait $lpid 2>/dev/null

# A command that skips its input, or stops reading, has not printed the job.
scene
job A >a.prn
# The sleeping command's length is this run's own, so that its check finds
# no other program's sleep.
nap="sleep 100.$$"
for cmd in 'true' 'head -c 10000 >/dev/null' "$nap" 'exit 3'; do
    cp a.prn j.prn
    SECONDS=0
    GELVANE_TIMEOUT=2 GELVANE_PRINTER="|$cmd" run /d j.prn
    took=$SECONDS
    expect "command printer '$cmd': status 1, job kept, within the bound ($took s)" \
        [ $st = 1 -a -f j.prn -a $took -le 6 ]
    expect "command printer '$cmd': the failure names the command" \
        grep -q "^gelvane error: Error writing printer device |$cmd: the command" stderr.txt
done
expect "command printer '$nap': ended, not left behind" sh -c "! pgrep -f '^$nap\$' >/dev/null"
GELVANE_PRINTER='|cat >got.bin' run /d a.prn
expect "command printer that reads all: status 0, job deleted" [ $st = 0 -a ! -e a.prn ]

# Output FIFOs: one with no reader, and one whose reader stops reading.
scene
job B 24000 >j.prn
mkfifo fifo
SECONDS=0
GELVANE_TIMEOUT=2 run /d /o fifo j.prn
expect "FIFO with no reader: status 1, job kept, within the bound" [ $st = 1 -a -f j.prn -a $SECONDS -le 6 ]
expect "FIFO with no reader: said so" [ "$err" = "gelvane: waiting for fifo to take data
gelvane error: Cannot open output file fifo: nothing opened it for reading in 2 s." ]
timeout 60 sh -c 'exec 3<fifo; sleep 30' &
SECONDS=0
GELVANE_TIMEOUT=2 run /d /o fifo j.prn
expect "FIFO whose reader stops: status 1, job kept, within the bound" [ $st = 1 -a -f j.prn -a $SECONDS -le 6 ]
expect "FIFO whose reader stops: said so" [ "$err" = "gelvane: waiting for fifo to take data
gelvane error: Error writing output file fifo: nothing read it for 2 s." ]
kill %% 2>/dev/null
wait
GELVANE_TIMEOUT=soon run /d /o out.bin j.prn
expect "a bad GELVANE_TIMEOUT: refused, job kept" \
    [ $st = 1 -a -f j.prn -a "$err" = "gelvane error: Bad GELVANE_TIMEOUT value soon: give a whole number of seconds (0 waits forever)." ]

# One job per connection and per command run, each deleted once its printer
# confirmed it. The command keeps a job only when its input ended cleanly,
# so a job broken off by SIGTERM is not kept; the next run prints the rest,
# and every job arrives exactly once.
scene
mkdir parts
for ((i = 1; i <= 60; i++)); do job "J$i" 40 >"$(printf 'print%03d.tmp' $i)"; done
keep='|f=$(mktemp -p parts); cat >"$f" && mv "$f" "$f.done"'
GELVANE_PRINTER=$keep python3 "$root/defaults.py" "$G" >/dev/null 2>stderr.txt &
pid=$!
for ((i = 0; i < 200; i++)); do
    [ "$(ls parts | grep -c done)" -ge 20 ] && break
    sleep 0.02
done
kill -TERM $pid
wait $pid
st=$?
expect "SIGTERM mid-queue: status 143 and one line" [ $st = 143 -a "$(cat stderr.txt)" = "gelvane: interrupted" ]
left=$(compgen -G 'print*.tmp' | wc -l)
done_now=$(ls parts | grep -c done)
expect "SIGTERM mid-queue: every confirmed job deleted, no other ($done_now printed, $left left)" [ $((done_now + left)) = 60 ]
GELVANE_PRINTER=$keep run
expect "the next run prints the rest" [ $st = 0 -a -z "$(compgen -G 'print*.tmp')" ]
cat parts/*.done | grep -ao '<J[0-9]*>' | sort | uniq -c >counts.txt
expect "one job per command run ($(ls parts | grep -c done) runs for 60 jobs)" [ "$(ls parts | grep -c done)" = 60 ]
expect "every job exactly once" [ "$(wc -l <counts.txt)" = 60 ] && expect "every job exactly once (counts)" sh -c '! grep -v "^ *1 <" counts.txt'
listen read conn
for ((i = 1; i <= 5; i++)); do job "S$i" 40 >"$(printf 'print%03d.tmp' $i)"; done
GELVANE_PRINTER=socket://127.0.0.1:$port run /c 2
expect "one connection per job, all its copies in it" [ $st = 0 -a "$(ls conn.0* | wc -l)" = 5 ]
expect "each connection holds one job twice" \
    [ "$(for f in conn.0*; do grep -ao '<S[0-9]*>' $f | uniq -c | awk '{print $1}'; done | sort -u)" = 2 ]
kill $lpid
wait $lpid 2>/dev/null

# SIGINT while a command prints a job: the command sees its input broken
# off, not ended, and the job stays.
scene
job B 24000 >j.prn
GELVANE_PRINTER='|sleep 2; cat >part.bin; echo "ended $?" >how.txt' python3 "$root/defaults.py" "$G" /d j.prn \
    >/dev/null 2>stderr.txt &
pid=$!
sleep 0.3
kill -INT $pid
wait $pid
st=$?
sleep 2.5
expect "SIGINT: status 130, one line, job kept" [ $st = 130 -a "$(cat stderr.txt)" = "gelvane: interrupted" -a -f j.prn ] ||
    echo "  (status $st: $(cat stderr.txt))" >&2
expect "SIGINT: the command was ended, not given a clean end of its input" [ ! -e how.txt ]

# A named run beside a queue run: each job is claimed by the run that
# prints it, so no job prints twice.
scene
for ((i = 1; i <= 100; i++)); do job "N$i" 8 >"$(printf 'print%03d.tmp' $i)"; done
"$G" /o queue.out 2>queue.err &
q=$!
"$G" /d /o named.out 'print*.tmp' 2>named.err &
n=$!
wait $q $n
cat queue.out named.out | grep -ao '<N[0-9]*>' | sort | uniq -c >counts.txt
expect "named run beside a queue run: every job printed ($(wc -l <counts.txt) of 100), queue empty" \
    [ "$(wc -l <counts.txt)" = 100 -a -z "$(compgen -G 'print*.tmp')" ]
expect "named run beside a queue run: each exactly once" sh -c '! grep -v "^ *1 <" counts.txt'

# An output replaced while it is written: the job is not deleted. The run
# is stopped while the name is given to another file.
scene
printf other >other
for ((tries = 0; tries < 5; tries++)); do
    pages 3000 >p.prn
    "$G" /c $((16 << tries)) /d /o r.out p.prn >stdout.txt 2>stderr.txt &
    pid=$!
    sleep 0.05
    kill -STOP $pid 2>/dev/null
    case $(ps -o stat= -p $pid) in T*) break ;; esac
    kill -CONT $pid 2>/dev/null
    wait $pid
done
mv other r.out
kill -CONT $pid
wait $pid
st=$?
expect "output replaced mid-job: status 1, named, job kept" \
    [ $st = 1 -a -f p.prn -a "$(cat stderr.txt)" = "gelvane error: Output file r.out was removed or replaced while it was written." ]

# Jobs that fail on their own content are reported by name, kept and
# skipped; the queue goes on, and the status says a job failed.
scene
job A >print001.tmp
: >print002.tmp
printf 'not a print file\f' >print003.tmp
printf '\033PRHEIGHT=10:FORMAT=PCL\033\\' >print004.tmp
job E >print005.tmp
for ((round = 1; round <= 2; round++)); do
    run /o out.$round
    expect "queue with bad jobs, run $round: status 1" [ $st = 1 ]
    expect "queue with bad jobs, run $round: the good jobs printed" \
        [ "$(grep -ao '<[AE]>' out.$round 2>/dev/null | tr -d '\n')" = "$([ $round = 1 ] && echo '<A><E>')" ]
    expect "queue with bad jobs, run $round: the bad ones kept, the good ones gone" \
        [ ! -e print001.tmp -a -f print002.tmp -a -f print003.tmp -a -f print004.tmp -a ! -e print005.tmp ]
done
expect "every bad job named" [ "$err" = "gelvane error: Input file print002.tmp is empty.
gelvane error: print003.tmp: Bad file format.  A print file begins with ESC P R.  GELVANE_PRINTER may be set to the wrong device name.
gelvane error: print004.tmp: Device WIDTH must be specified." ] || echo "  got: $err" >&2
job A >a.prn
run /d /o out.bin a.prn missing.prn print004.tmp a.prn
expect "named files: a failure does not stop the others, status 1" [ $st = 1 -a ! -e a.prn -a -f print004.tmp ]
expect "named files: a missing one is reported" grep -q "^gelvane: Cannot open input file missing.prn: No such file or directory$" stderr.txt
mkdir adir
job A >a.prn
run /o out.bin adir a.prn
expect "a directory named as input: status 1, the others printed" [ $st = 1 -a "$(grep -ao '<A>' out.bin)" = "<A>" ]

# 200 names given one by one: no message about an argument list.
scene
for ((i = 1; i <= 200; i++)); do job "L$i" 8 >"l$i.prn"; done
run /o out.bin $(for ((i = 1; i <= 200; i++)); do echo "l$i.prn"; done)
expect "200 literal names: all printed, no message" [ $st = 0 -a -z "$err" -a "$(grep -ac '<L' out.bin)" -ge 1 ]
expect "200 literal names: every job" [ "$(grep -ao '<L[0-9]*>' out.bin | wc -l)" = 200 ]

# A progress line on a terminal, for a run that lasts over a second (its
# printer holds it 1.5 s), and never when the error stream is no terminal.
# script(1) gives the run a terminal and copies what it shows.
if command -v script >/dev/null; then
    scene
    pages 300 >p.prn
    printer='|sleep 1.5; cat >/dev/null'
    GELVANE_PRINTER=$printer script -qec "\"$G\" p.prn" /dev/null >progress.txt
    GELVANE_PRINTER=$printer script -qec "\"$G\" /q p.prn" /dev/null >quiet.txt
    GELVANE_PRINTER=$printer run p.prn
    expect "a terminal shows the progress line" grep -q "gelvane: [0-9]* pages, [0-9.]* MB to |sleep 1.5" progress.txt
    expect "the line is taken away at the end" [ "$(tail -c 4 progress.txt | od -An -c | tr -d ' ')" = '\r033[K' ]
    expect "/q and an error stream that is no terminal show no progress line" [ ! -s quiet.txt -a -z "$err" ]
else
    echo "skipped: the progress line needs script(1) for a terminal" >&2
fi

# ------------------------------------------ the printer device is never made
scene
job A >print001.tmp
GELVANE_PRINTER=$PWD/lp0 run
expect "missing printer: status 1 and message" [ $st = 1 -a "$err" = "gelvane error: Cannot open printer device $PWD/lp0." ]
expect "missing printer: not created, queue kept" [ ! -e lp0 -a -f print001.tmp ]

# ------------------------------------------------- output that is an input
scene
job A >a.prn
job B >b.prn
job C >print001.tmp
job D >print002.tmp
ln -s a.prn link.prn
cp a.prn a.orig
cp b.prn b.orig
cp print002.tmp p2.orig
check_refused() { # check_refused MESSAGE ARGS...
    local msg=$1
    shift
    run "$@"
    expect "refused ($*): status 1 and message" [ $st = 1 -a "$err" = "gelvane error: $msg" ]
}
check_refused "Output file a.prn is the input file a.prn." /o a.prn a.prn
check_refused "Output file link.prn is the input file a.prn." /d /o link.prn a.prn
check_refused "Output file b.prn is the input file b.prn." /o b.prn a.prn b.prn
check_refused "Output file print002.tmp is the input file print002.tmp." /o print002.tmp
GELVANE_PRINTER=a.prn run a.prn
expect "printer device that is the input: refused" [ $st = 1 -a "$err" = "gelvane error: Printer device a.prn is the input file a.prn." ]
expect "refused runs changed no input" cmp -s a.prn a.orig
expect "refused runs changed no input (b)" cmp -s b.prn b.orig
expect "refused runs changed no queued job" cmp -s print002.tmp p2.orig
expect "refused runs kept the queue" [ -f print001.tmp -a -L link.prn ]

# ------------------------------------------------------------ the queue
# 500 jobs: two spooling runs and two printing runs at once. Every job must
# be printed exactly once and none lost.
scene
mkdir q s1 s2 out
for ((i = 1; i <= 250; i++)); do
    job "A$i" 8 >s1/a$i.prn
    job "B$i" 8 >s2/b$i.prn
done
spooler() { # spooler SOURCE: ten files a run
    local files=(../$1/*.prn) k
    for ((k = 0; k < ${#files[@]}; k += 10)); do
        "$G" /s "${files[@]:k:10}" 2>>../spool-$1.err || echo "status $?" >>../spool-$1.err
    done
}
printer() { # printer NAME: prints the queue until it is empty and spooling is over
    local k=0 deadline=$((SECONDS + 120))
    while :; do
        if [ -e ../spooled ] && ! compgen -G 'print*.tmp' >/dev/null; then break; fi
        if [ $SECONDS -gt $deadline ]; then
            echo "the queue did not drain in 120 s" >>../print-$1.err
            break
        fi
        "$G" /o ../out/$1.$k 2>>../print-$1.err || echo "status $?" >>../print-$1.err
        k=$((k + 1))
    done
}
cd q
(spooler s1) &
sp1=$!
(spooler s2) &
sp2=$!
(printer P) &
pr1=$!
(printer R) &
pr2=$!
wait $sp1 $sp2
touch ../spooled
wait $pr1 $pr2
cd ..
cat out/* | grep -ao '<[AB][0-9]*>' | sort | uniq -c >counts.txt
expect "500 jobs: spooling runs never failed" [ ! -s spool-s1.err -a ! -s spool-s2.err ]
expect "500 jobs: printing runs reported nothing but an empty queue" \
    sh -c '! cat print-*.err | grep -v "^gelvane: Cannot open input file print\*.tmp$"'
expect "500 jobs: every job printed ($(wc -l <counts.txt) of 500)" [ "$(wc -l <counts.txt)" = 500 ]
expect "500 jobs: each exactly once" sh -c '! grep -v "^ *1 <" counts.txt'
left=$(ls q s1 s2 | grep -v ':$' | grep -c .)
expect "500 jobs: queue empty, sources all moved ($left left)" [ "$left" = 0 ]

# A queue longer than the argument limit still drains, in name order.
scene
for ((i = 1; i <= 130; i++)); do job "J$i" 8 >"$(printf 'print%03d.tmp' $i)"; done
run /o out.bin
expect "130 queued jobs: all printed, queue empty" [ $st = 0 -a -z "$err" -a -z "$(compgen -G 'print*.tmp')" ]
expect "130 queued jobs: in name order" \
    [ "$(grep -ao '<J[0-9]*>' out.bin | tr -d '<>J' | tr '\n' ' ')" = "$(seq -s ' ' 1 130) " ]
for ((i = 1; i <= 130; i++)); do job "K$i" 8 >"k$i.tmp"; done
run /o out.bin '*.tmp'
expect "a pattern of 130 names keeps its limit and message" \
    [ "$err" = $'exparg: argument list too big\ngelvane: Cannot open input file *.tmp: No such file or directory' ]

# Only regular files are queued; a name is taken by anything that holds it.
scene
mkdir mydir
job A >a.prn
ln -s gone print001.tmp
run /s mydir
expect "/s of a directory: refused, why" [ $st = 1 -a "$err" = "Can't spool mydir: not a regular file" -a -d mydir ]
run /s a.prn
expect "a dangling symlink holds its name" [ $st = 0 -a -f print002.tmp -a -L print001.tmp ]

# ------------------------------------------- inputs that are pipes or change
scene
pages 20 >p.prn
"$G" /p 3 /c 2 /o file.out p.prn
cat p.prn | "$G" /p 3 /c 2 /o pipe.out /dev/stdin
expect "a pipe prints like the file, copies too" cmp -s file.out pipe.out
mkfifo fifo
timeout 60 sh -c 'cat p.prn >fifo' &
run /d /o fifo.out fifo
wait
expect "a FIFO is never deleted, /d or not" [ -p fifo ]
expect "a FIFO prints like the file" [ $st = 0 ] && expect "a FIFO prints like the file (bytes)" cmp -s <("$G" /o /dev/stdout p.prn) fifo.out

# A job changed while it prints: the output is a FIFO whose reader holds the
# run still while the file changes, so the change lands mid-job.
changed_mid_job() { # changed_mid_job HOW COMMAND...
    local how=$1
    shift
    scene
    pages 1000 >job.prn
    mkfifo out
    timeout 60 sh -c '(head -c 1000 >/dev/null; while [ ! -e go ]; do sleep 0.02; done; cat >/dev/null) <out' &
    "$G" /d /o out job.prn >stdout.txt 2>stderr.txt &
    local pid=$!
    sleep 0.3
    "$@"
    touch go
    wait $pid
    st=$?
    err=$(cat stderr.txt)
    wait
}
changed_mid_job truncated truncate -s 20000 job.prn
expect "job truncated mid-print: fatal, named, kept" \
    [ $st = 1 -a "$err" = "gelvane error: Input file job.prn changed while it was printed." -a -f job.prn ]
changed_mid_job grown sh -c 'printf "MORE\f" >>job.prn'
expect "job grown mid-print: fatal, named, kept" \
    [ $st = 1 -a "$err" = "gelvane error: Input file job.prn changed while it was printed." -a -f job.prn ]
changed_mid_job rewritten sh -c 'printf X | dd of=job.prn bs=1 seek=5000 conv=notrunc status=none'
expect "job rewritten in place mid-print: fatal, named, kept" \
    [ $st = 1 -a "$err" = "gelvane error: Input file job.prn changed while it was printed." -a -f job.prn ]
changed_mid_job replaced sh -c 'printf new >new.prn && mv new.prn job.prn'
expect "job replaced by rename mid-print: the old job prints whole, the new one is kept" \
    [ $st = 0 -a -z "$err" -a "$(cat job.prn)" = new ]

# ------------------------------------------------------------ memory limits
if [ "${TRUST_SANITIZED:-0}" != 1 ]; then
    scene
    # An A4 page at 300 dpi: many bands, whatever memory allows.
    {
        printf '\033PRWIDTH=2480:HEIGHT=3508:FORMAT=PCL:BINARY=TRUE\033\\'
        printf '\033R0;0;2480;3508L\033R1;0;0;1000;1000B\033R2F\033R100;3000MText in a bitmap font\f'
    } >a4.prn
    # The smallest limit under which the program starts at all.
    lo=1000
    hi=200000
    while [ $((hi - lo)) -gt 50 ]; do
        mid=$(((lo + hi) / 2))
        if (ulimit -v $mid && exec "$G" /v) 2>/dev/null; then hi=$mid; else lo=$mid; fi
    done
    base=$hi
    ok=0
    short=0
    bad=0
    # Finely near the start, then coarsely where some band threads (8 MB of
    # stack each) can start and some cannot.
    limits=$(seq $base 100 $((base + 6000)); seq $((base + 8000)) 15000 $((base + 150000)))
    for v in $limits; do
        for input in file pipe; do
            if [ $input = file ]; then
                (ulimit -v $v && exec "$G" /o out.bin a4.prn) >/dev/null 2>stderr.txt
            else
                cat a4.prn | (ulimit -v $v && exec "$G" /o out.bin /dev/stdin) >/dev/null 2>stderr.txt
            fi
            st=$?
            if [ $st = 0 ]; then
                ok=$((ok + 1))
            elif [ $st = 1 ] && grep -q '^gelvane error: Not enough memory' stderr.txt; then
                short=$((short + 1))
            elif [ $st = 127 ] && grep -q 'error while loading shared libraries' stderr.txt; then
                : # the loader, before any of the program runs
            else
                bad=$((bad + 1))
                fail "ulimit -v $v, $input: status $st: $(head -c 200 stderr.txt)"
            fi
        done
    done
    expect "memory limits: every run printed or said \"Not enough memory.\" ($ok printed, $short short)" \
        [ $bad = 0 -a $ok -gt 0 -a $short -gt 0 ]
    # More threads than the address space holds: the ones that fit print it
    # (four pages, so that the workers draw).
    {
        printf '\033PRWIDTH=2480:HEIGHT=3508:FORMAT=PCL:BINARY=TRUE\033\\'
        for page in 1 2 3 4; do printf '\033R0;0;2480;3508L\033R1;0;0;1000;1000B\033R100;3000MPage %d\f' $page; done
    } >a4x4.prn
    GELVANE_THREADS=1 "$G" /o one.bin a4x4.prn
    (ulimit -v 200000 && GELVANE_THREADS=256 exec "$G" /o many.bin a4x4.prn) >/dev/null 2>stderr.txt
    expect "256 threads under 200 MB: the threads that fit print, as one thread does" \
        [ $? = 0 -a ! -s stderr.txt ] && expect "256 threads under 200 MB: the bytes" cmp -s one.bin many.bin
    # A pipe larger than memory allows is a bounded failure.
    { cat a4.prn; head -c 50000000 /dev/zero; } | (ulimit -v $((base + 20000)) && exec "$G" /o out.bin /dev/stdin) \
        >/dev/null 2>stderr.txt
    st=$?
    expect "a pipe that does not fit: \"Not enough memory.\"" \
        [ $st = 1 -a "$(cat stderr.txt)" = "gelvane error: Not enough memory." ]
fi

echo "trust: $passes passed, $failures failed"
[ $failures = 0 ]
