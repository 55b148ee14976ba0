# kelvora in a Debian 12 image, from the Debian packages `make deb` writes to build-deb/.
# Build it from a directory that holds this file and those packages:
#   podman build -t kelvora .        (or: docker build -f Containerfile -t kelvora .)
# and run it on the current directory, as yourself so that the pictures are yours
# (docker, or podman run as root: --user; rootless podman: --userns=keep-id):
#   docker run --rm --user "$(id -u):$(id -g)" -v "$PWD:/data" kelvora brain.nii features.txt run1
#   podman run --rm --userns=keep-id -v "$PWD:/data" kelvora brain.nii features.txt run1
FROM debian:12

# The four packages (the -dbgsym ones are left out by the names). apt-get installs them
# from their files and pulls their Debian dependencies from the mirror; without
# recommends and without the package lists the image stays small.
COPY kelvora_*.deb libkelvora1_*.deb libkelvora-dev_*.deb python3-kelvora_*.deb /tmp/kelvora-debs/
RUN cd /tmp/kelvora-debs \
 && apt-get update \
 && apt-get install -y --no-install-recommends ./kelvora_*.deb ./libkelvora1_*.deb \
      ./libkelvora-dev_*.deb ./python3-kelvora_*.deb \
 && apt-get clean \
 && rm -rf /var/lib/apt/lists/* /tmp/kelvora-debs \
 && useradd --uid 1000 --user-group --create-home kelvora

# Pictures are written to the current directory: mount the data on /data. Without --user,
# kelvora runs as the unprivileged user kelvora (uid 1000), which must be able to write there.
WORKDIR /data
USER kelvora
ENTRYPOINT ["kelvora"]
