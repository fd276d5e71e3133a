# Joins the runs of bench/run.sh into one table. Each input file holds the
# rows of one tree in one round (build/bench/runs/TREE.ROUND.tsv): name, time
# in ms (or "failed"), counters. Prints per benchmark the median and spread
# of every tree, the speed-ups of this checkout against each baseline, then
# the figures the targets are stated in, and warns where a spread is wide.
# Variables: trees (the tree labels in column order, this checkout last),
# e2eCases (which test cases each tree's end-to-end suite ran), the labels of
# the baselines by their part in the targets (speedBase: before the speed-ups;
# blockBase: before the block compares; memoryBase: before the conversion
# image moved into memory; sleepBase: before a load held one image and the
# waits slept; any may be empty), hugeMb (the size of the far larger image).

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
# Median of the times of a tree for a benchmark; sets spreadOf (percent).
function median(tree, name) { return medianOf(times, tree, name) }
# The same of the processor times of the processes (the cpu_ms counter).
function cpuMedian(tree, name) { return medianOf(cpus, tree, name) }
# The same of the program's own share of the wall time (own_cpu_pct).
function ownMedian(tree, name) { return medianOf(owns, tree, name) }
# The same with the cost of the processor-time reads left in (raw_own_cpu_pct).
function rawMedian(tree, name) { return medianOf(raws, tree, name) }
function medianOf(values, tree, name,    n, i, j, v, sorted, m) {
    n = count[tree, name]
    if (n == 0) { spreadOf = -1; return -1 }
    for (i = 1; i <= n; ++i) sorted[i] = values[tree, name, i]
    for (i = 2; i <= n; ++i) {
        v = sorted[i]
        for (j = i - 1; j >= 1 && sorted[j] > v; --j) sorted[j + 1] = sorted[j]
        sorted[j + 1] = v
    }
    m = (n % 2) ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    spreadOf = m > 0 ? (sorted[n] - sorted[1]) / m * 100 : 0
    return m
}
function warn(what) {
    if (!(what in warned)) { warned[what] = 1; wide[++wideCount] = what }
}
# One line of the targets: the figure, the bound, met or not, and what else
# the reader should see beside it (may be empty); unit "x" unless given.
function target(what, figure, op, bound, beside, unit,    met) {
    if (unit == "") unit = "x"
    met = op == ">=" ? figure >= bound : figure <= bound
    printf "  %-62s %6.2f%s (target %s %.2f%s): %s%s\n", what, figure, unit, op, bound, unit, met ? "met" : "NOT met",
           beside == "" ? "" : " (" beside ")"
}
function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%.2fx", a / b) : "-" }
# "median ms  spread%", a "!" behind a wide spread.
function cell(tree, name,    m) {
    if (failed[tree, name]) return sprintf("%16s", "failed")
    m = median(tree, name)
    if (m < 0) return sprintf("%16s", "-")
    if (spreadOf > WideSpread) warn(name " (" tree ")")
    return sprintf("%9.2f %4.0f%%%s", m, spreadOf, spreadOf > WideSpread ? "!" : " ")
}
function peak(tree, name,    i, best) {
    best = ""
    for (i = 1; i <= count[tree, name]; ++i)
        if (best == "" || peaks[tree, name, i] + 0 > best + 0) best = peaks[tree, name, i]
    return best
}

BEGIN {
    WideSpread = 20
    treeCount = split(trees, tree, " ")
    now = tree[treeCount]
}
{
    file = FILENAME
    sub(/^.*\//, "", file)
    split(file, part, ".")
    t = part[1]
    name = short($1)
    if (!(name in seen)) { seen[name] = 1; order[++names] = name }
    if ($2 == "failed") { failed[t, name] = 1; next }
    i = ++count[t, name]
    times[t, name, i] = $2
    counters[t, name] = $3
    peaks[t, name, i] = counter($3, "peak_mb")
    cpus[t, name, i] = counter($3, "cpu_ms")
    owns[t, name, i] = counter($3, "own_cpu_pct")
    raws[t, name, i] = counter($3, "raw_own_cpu_pct")
}
END {
    benchmarkRows = 0
    for (r = 1; r <= names; ++r) if (order[r] !~ /^EndToEndSuite/) ++benchmarkRows
    if (benchmarkRows > 0) printBenchmarks()
    printRest()
}
function printBenchmarks(    r, n, k, mNow) {
    printf "| %-36s |", "benchmark"
    for (k = 1; k <= treeCount; ++k) printf " %16s |", tree[k]
    for (k = 1; k < treeCount; ++k) printf " %15s |", "vs " tree[k]
    printf " counters now\n"
    printf "|-%-36s-|", "------------------------------------"
    for (k = 1; k <= treeCount; ++k) printf "-%16s-|", "----------------"
    for (k = 1; k < treeCount; ++k) printf "-%15s-|", "---------------"
    printf "-\n"
    for (r = 1; r <= names; ++r) {
        n = order[r]
        if (n ~ /^EndToEndSuite/) continue
        printf "| %-36s |", n
        for (k = 1; k <= treeCount; ++k) printf " %s |", cell(tree[k], n)
        mNow = median(now, n)
        for (k = 1; k < treeCount; ++k) printf " %15s |", ratio(median(tree[k], n), mNow)
        printf " %s\n", counters[now, n]
    }
    print ""
}
function printRest(    w, nw, k, m, p, n, s, sSpread, o, e, ec, es, b, eb, ebSpread, en, beside, last, u, i, r) {

    w = "ProgramVerifyInProgram/Windows/8"
    nw = "ProgramVerifyInProgram/NoWindows/8"
    if (count[now, w] > 0) {
        printf "Program+verify in the program's windows / without windows:"
        for (k = 1; k <= treeCount; ++k) printf " %s %s%s", tree[k], ratio(median(tree[k], w), median(tree[k], nw)),
                                                 k < treeCount ? "," : "\n"
    }
    m = "UnitMemoryOver100Runs"
    if (count[now, m] > 0) {
        printf "Simulated unit heap growth from run 1 to run 100:"
        for (k = 1; k <= treeCount; ++k) printf " %s %s KB%s", tree[k], counter(counters[tree[k], m], "growth_kb"),
                                                 k < treeCount ? "," : "\n"
    }
    split("FileLoad/IntelHex FileLoad/MotorolaS FileSave/IntelHex FileSave/MotorolaS", procs, " ")
    for (p = 1; p <= 4; ++p) {
        n = procs[p]
        if (count["srec_cat", n] == 0) continue
        if (!shownSrec) {
            print "Against srec_cat on the same large image (processes of their own; srec_cat -o /dev/null for the loads):"
            shownSrec = 1
        }
        s = median("srec_cat", n)
        sSpread = spreadOf
        o = median(now, n)
        printf "  %-18s srec_cat %8.2f ms (spread %3.0f%%), now %8.2f ms (spread %3.0f%%): %s faster;", n, s, sSpread, o,
               spreadOf, ratio(s, o)
        printf " peak memory srec_cat %s MB, now %s MB (%s of srec_cat's)\n", peak("srec_cat", n), peak(now, n),
               ratio(peak(now, n), peak("srec_cat", n))
        if (sSpread > WideSpread) warn(n " (srec_cat)")
        if (spreadOf > WideSpread) warn(n " (" now ")")
    }
    # Peak memory and processor time of the loads in every tree.
    split("FileLoad/IntelHex FileLoad/MotorolaS FileLoadHuge/IntelHex", loads, " ")
    for (p = 1; p <= 3; ++p) {
        n = loads[p]
        if (count[now, n] == 0) continue
        if (!shownLoads) { print "The loads in every tree (peak memory; median processor time of the process):"; shownLoads = 1 }
        printf "  %-22s", n
        for (k = 1; k <= treeCount; ++k)
            if (count[tree[k], n] > 0) printf " %s %s MB %.0f ms,", tree[k], peak(tree[k], n), cpuMedian(tree[k], n)
        if (count["srec_cat", n] > 0) printf " srec_cat %s MB %.0f ms", peak("srec_cat", n), cpuMedian("srec_cat", n)
        if (n ~ /Huge/ && hugeMb > 0) printf "; image %d MB, now %.3f bytes per image byte", hugeMb, peak(now, n) / hugeMb
        printf "\n"
    }
    r = "ProgramOnRealClock/8"
    if (count[now, r] > 0) {
        printf "Program and verify on eight modules on the real clock, the program's own processor time / wall time (the unit's taken out):"
        for (k = 1; k <= treeCount; ++k)
            if (count[tree[k], r] > 0)
                printf " %s %.1f %% (%.1f %% with the reads' cost)%s", tree[k], ownMedian(tree[k], r), rawMedian(tree[k], r),
                       k < treeCount ? "," : "\n"
    }
    # Each tree's runs of the suite: wall time in Release (the figure), the
    # processor time of the same runs, and the wall time under the sanitizers.
    split("EndToEndSuite EndToEndSuiteCpu EndToEndSuiteSanitized", suites, " ")
    split("in Release|processor time, Release|under the sanitizers", suiteLabels, "|")
    for (p = 1; p <= 3; ++p) {
        e = suites[p]
        if (count[now, e] == 0) continue
        if (p == 1 && e2eCases != "") print "End-to-end suite (" e2eCases "):"
        for (k = 1; k < treeCount; ++k) if (count[tree[k], e] > 0) b = tree[k]
        eb = median(b, e)
        ebSpread = spreadOf
        en = median(now, e)
        printf "  %-24s %s %7.3f s (%2d runs, spread %3.0f%%%s), now %7.3f s (%2d runs, spread %3.0f%%%s): %s faster\n",
               suiteLabels[p], b, eb / 1000, count[b, e], ebSpread, (ebSpread > WideSpread ? "!" : ""),
               en / 1000, count[now, e], spreadOf, (spreadOf > WideSpread ? "!" : ""), ratio(eb, en)
        if (ebSpread > WideSpread) warn(e " (" b ")")
        if (spreadOf > WideSpread) warn(e " (" now ")")
    }

    # The targets, each with its figure from this run and whether it is met,
    # each against the baseline of its part (a target whose tree did not run
    # is left out).
    print ""
    print "Targets (this run):"
    last = blockBase
    u = "ProgramVerifyUsb/8"
    if (count[now, u] > 0 && count[last, u] > 0)
        target("program+verify 256 KB, 8 modules, USB stack, vs " last, median(last, u) / median(now, u), ">=", 1.8, "")
    e = "EndToEndSuite"
    ec = "EndToEndSuiteCpu"
    es = "EndToEndSuiteSanitized"
    if (count[now, e] > 0 && count[last, e] > 0) {
        beside = ""
        if (count[now, ec] > 0 && count[last, ec] > 0)
            beside = sprintf("processor time %.2fx", median(last, ec) / median(now, ec))
        if (count[now, es] > 0 && count[last, es] > 0)
            beside = beside (beside == "" ? "" : "; ") sprintf("under the sanitizers %.2fx", median(last, es) / median(now, es))
        target("end-to-end suite in Release, vs " last, median(last, e) / median(now, e), ">=", 1.8, beside)
    }
    for (p = 1; p <= 2; ++p) {
        n = procs[p]
        if (count["srec_cat", n] == 0 || count[now, n] == 0) continue
        target(n " speed against srec_cat", median("srec_cat", n) / median(now, n), ">=", 2.0, "")
        if (peak("srec_cat", n) + 0 > 0)
            target(n " peak memory against srec_cat's", peak(now, n) / peak("srec_cat", n), "<=", 1.0, "")
        if (memoryBase != "" && count[memoryBase, n] > 0 && cpuMedian(memoryBase, n) > 0)
            target(n " processor time, now / " memoryBase, cpuMedian(now, n) / cpuMedian(memoryBase, n), "<=", 1.0,
                   sprintf("wall time %.2fx", median(now, n) / median(memoryBase, n)))
    }
    n = "FileLoadHuge/IntelHex"
    if (count[now, n] > 0 && hugeMb > 0)
        target(n " (" hugeMb " MB) peak memory per image byte", peak(now, n) / hugeMb, "<=", 1.1,
               count["srec_cat", n] > 0 ? sprintf("srec_cat %.2f", peak("srec_cat", n) / hugeMb) : "", " bytes")
    if (count[now, r] > 0) {
        target("own processor time of a Program on the real clock, 8 modules", ownMedian(now, r), "<=", 30,
               sprintf("with the reads' cost left in %.1f %%", rawMedian(now, r)), " %")
        if (sleepBase != "" && count[sleepBase, r] > 0)
            target("its wall time, now / " sleepBase, median(now, r) / median(sleepBase, r), "<=", 1.0, "")
    }
    if (count[now, w] > 0 && count[now, nw] > 0)
        target("Program in the windows / without them", median(now, w) / median(now, nw), "<=", 1.3, "")
    s = "StartUpToCatalogue"
    # Start-up is held against the trees before the speed-ups and before the
    # block compares.
    if (count[now, s] > 0)
        for (k = 1; k < treeCount; ++k)
            if (count[tree[k], s] > 0 && (tree[k] == speedBase || tree[k] == blockBase))
                target("start-up to the catalogue, now / " tree[k], median(now, s) / median(tree[k], s), "<=", 1.0, "")
    if (wideCount > 0) {
        printf "WARNING: spread above %d%% (marked !), the machine's load moved during the run; compare those with care:", WideSpread
        for (i = 1; i <= wideCount; ++i) printf "%s %s", (i > 1 ? "," : ""), wide[i]
        print ""
    }
}
