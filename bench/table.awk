# Joins the two tables of orbelin_bench (--benchmark_out): the baseline's,
# then this checkout's. Prints one row per benchmark with both times and the
# speed-up, then the figures the targets are stated in.
# Variables: e2eBase, e2eNow (seconds of the end-to-end suite, may be empty).

function short(name) {
    sub(/^BM_/, "", name)
    sub(/\/real_time$/, "", name)
    sub(/\/iterations:1/, "", name)
    return name
}
function counter(counters, key,    n, parts, i, kv) {
    n = split(counters, parts, " ")
    for (i = 1; i <= n; ++i) {
        split(parts[i], kv, "=")
        if (kv[1] == key) return kv[2]
    }
    return ""
}
function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%.2fx", a / b) : "-" }

FNR == 1 { file++ }
{
    name = short($1)
    if (file == 1) {
        baseTime[name] = $2
        baseCounters[name] = $3
    } else {
        order[++count] = name
        nowTime[name] = $2
        nowCounters[name] = $3
    }
}
END {
    printf "| %-42s | %12s | %12s | %8s | %s\n", "benchmark", "baseline ms", "now ms", "speed-up", "counters now"
    printf "|-%-42s-|-%12s-|-%12s-|-%8s-|-\n", "------------------------------------------", "------------", "------------", "--------"
    for (i = 1; i <= count; ++i) {
        n = order[i]
        b = (n in baseTime) ? baseTime[n] : "-"
        printf "| %-42s | %12s | %12s | %8s | %s\n", n, (b == "failed" || b == "-") ? b : sprintf("%.2f", b),
               nowTime[n] == "failed" ? "failed" : sprintf("%.2f", nowTime[n]), ratio(b, nowTime[n]), nowCounters[n]
    }
    print ""
    w = "ProgramVerifyInProgram/Windows/8"
    nw = "ProgramVerifyInProgram/NoWindows/8"
    printf "Program+verify in the program's windows / without windows: baseline %s, now %s\n",
           ratio(baseTime[w], baseTime[nw]), ratio(nowTime[w], nowTime[nw])
    m = "UnitMemoryOver100Runs"
    printf "Simulated unit heap growth from run 1 to run 100: baseline %s KB, now %s KB\n",
           counter(baseCounters[m], "growth_kb"), counter(nowCounters[m], "growth_kb")
    if (e2eBase != "")
        printf "End-to-end suite under the sanitizers (the baseline's cases): baseline %s s, now %s s, speed-up %s\n",
               e2eBase, e2eNow, ratio(e2eBase, e2eNow)
}
