# Sourced by the build scripts: the number of build jobs. CMAKE_BUILD_PARALLEL_LEVEL or JOBS
# when set; otherwise one job per core, but no more than one per GiB of available memory, since
# a compile of the larger files takes up to 700 MB and a small machine would swap or lose jobs.
build_jobs() {
  local jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-${JOBS:-}}"
  if [ -z "$jobs" ]; then
    local cores memory
    cores=$(nproc)
    memory=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
    jobs=$(( memory < cores ? memory : cores ))
  fi
  echo $(( jobs < 1 ? 1 : jobs ))
}
